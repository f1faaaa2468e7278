// The monitor road to the mail server: two alarms in quick succession through the real mail sender to an
// SMTP peer on 127.0.0.1:25. Runs only inside tests/data/monitor_road_ns.py (a private network namespace),
// which sets KV_MONITOR_SMTP and KV_MONITOR_MAILS (the peer's report lines, appended as they come).
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "mailsender/mail_job.h"
#include "monitor_road.h"
#include "platform/base/utf16.h"

namespace {

using hubvane::test::MonitorRoad;

std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

std::vector<std::string> MailLines(const std::string& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.find("\"mail_from\"") != std::string::npos) lines.push_back(line);
    return lines;
}

TEST_F(MonitorRoad, TwoAlarmsReachTheMailServerAsTwoMailsWithTheirPictures) {
    const char* mails = std::getenv("KV_MONITOR_MAILS");
    if (!mails || !std::getenv("KV_MONITOR_SMTP"))
        GTEST_SKIP() << "runs inside monitor_road_ns.py (private network namespace with an SMTP peer)";
    StartMonitoring();
    std::vector<std::string> titles, pictures;
    for (int alarm = 0; alarm < 2; ++alarm) {
        mon.pictureColour = alarm ? 0x00FF0000 : 0x000000FF;
        fake_monitor_vcap::ReportMotion(1);
        titles.push_back(platform::base::toUtf8(Monitor()->LogTitle()));
        capture::MotionPictureRecord record{};
        ASSERT_EQ(fake_monitor_vcap::ReportMotionPicture(record), 1);
        pictures.push_back(Read(platform::base::toUtf8(std::u16string(record.path))));
        fake_monitor_vcap::ReportMotion(0);
    }
    ASSERT_EQ(Jobs().size(), 2u);
    // Hang guard: two minutes of real time for both mails.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::vector<std::string> lines;
    while ((lines = MailLines(mails)).size() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(lines.size(), 2u);
    std::string all = lines[0] + lines[1];
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        std::string when = titles[i];
        when.insert(8, ",");
        EXPECT_NE(all.find("\"subject\": \"Monitor alert: " + when + "\""), std::string::npos) << all;
        EXPECT_NE(all.find("\"sha256\": \"" + Sha256Hex(pictures[i]) + "\""), std::string::npos) << all;
    }
    for (const auto& line : lines) {
        EXPECT_NE(line.find("\"mail_from\": \"cam@example.org\", \"rcpt_tos\": [\"zoe@example.org\"]"),
                  std::string::npos)
            << line;
        EXPECT_NE(line.find("\"defects\": 0"), std::string::npos) << line;
        // One attachment, a JPEG under the clip's name: "dd-MM-yy-hh-mmtt.jpg".
        const size_t name = line.find("\"filename\": \"");
        ASSERT_NE(name, std::string::npos) << line;
        EXPECT_EQ(line.find("\"filename\": \"", name + 1), std::string::npos) << line;
        const size_t end = line.find('"', name + 13);
        EXPECT_EQ(line.substr(end - 6, 6), line.substr(end - 6, 2) == "AM" ? "AM.jpg" : "PM.jpg") << line;
    }
    // The login used the password the settings keep protected.
    std::ifstream in(mails);
    const std::string report((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(report.find("\"auth\": \"me\""), std::string::npos) << report;
}

}  // namespace
