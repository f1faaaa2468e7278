#!/usr/bin/python3
# Test peer: aiosmtpd on 127.0.0.1 at a free port. Prints "PORT <n>", then for every message one
# JSON line with the envelope and what Python's email parser reads. Ends when stdin closes.
# Arguments: [--port N] [user password [certfile keyfile]]
import base64, hashlib, json, socket, ssl, sys
import email, email.policy
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

fixed_port = None
if len(sys.argv) > 2 and sys.argv[1] == "--port":
    fixed_port = int(sys.argv[2])
    del sys.argv[1:3]
user = sys.argv[1].encode() if len(sys.argv) > 1 else None
password = sys.argv[2].encode() if len(sys.argv) > 2 else None
tls = None
if len(sys.argv) > 4:
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(sys.argv[3], sys.argv[4])


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == user and auth_data.password == password
    if ok:
        print(json.dumps({"auth": auth_data.login.decode(), "tls": session.ssl is not None}, ensure_ascii=False), flush=True)
    return AuthResult(success=True) if ok else AuthResult(success=False, handled=False, message="535 5.7.8 Authentication credentials invalid")


class Handler:
    async def handle_DATA(self, server, session, envelope):
        msg = email.message_from_bytes(envelope.content, policy=email.policy.default)
        parts = []
        for part in msg.iter_parts():
            payload = part.get_payload(decode=True) or b""
            parts.append({
                "type": part.get_content_type(),
                "charset": part.get_content_charset(),
                "filename": part.get_filename(),
                "sha256": hashlib.sha256(payload).hexdigest(),
                "size": len(payload),
                "text": payload.decode(part.get_content_charset() or "ascii", "replace")
                if part.get_content_maintype() == "text" else None,
            })
        print(json.dumps({
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "from": str(msg["From"]),
            "to": str(msg["To"]),
            "subject": str(msg["Subject"]),
            "date_ok": msg["Date"].datetime is not None,
            "defects": len(msg.defects) + sum(len(p.defects) for p in msg.walk()),
            "multipart": msg.get_content_type(),
            "parts": parts,
            "tls": session.ssl is not None,
        }, ensure_ascii=False), flush=True)
        return "250 OK"


if fixed_port is None:
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
else:
    port = fixed_port
kwargs = dict(hostname="127.0.0.1", port=port, authenticator=authenticator, auth_require_tls=False,
              data_size_limit=0)
if tls:
    kwargs["tls_context"] = tls
controller = Controller(Handler(), **kwargs)
controller.start()
print("PORT %d" % port, flush=True)
sys.stdin.read()
controller.stop()
