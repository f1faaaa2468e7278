// The aiosmtpd test peer (tests/data/smtp_peer.py) as a child process, from the testing library.
#pragma once

#include "testing/mail_server.h"

using SmtpPeer = kv::testing::MailServer;
