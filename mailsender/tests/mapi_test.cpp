// The Simple MAPI path: the mailer's rules, the job through the recording provider, and the default
// provider's draft read by Python's email parser.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "job_fixture.h"
#include "mailsender/mapi_mailer.h"
#include "mailsender/postrel.h"
#include "platform/mapi/recording_provider.h"

using namespace jobtest;
using namespace platform::mapi;

namespace {

// Checks the MAPI route at three depths. MapiMailer is driven directly, then PostrelMain runs a
// whole job in this process, and both hand their message to a RecordingMapiProvider whose record
// is compared field by field. The last test starts the real program as a child and judges the
// draft file it leaves behind. A recording provider must be alive while the mail is sent, so each
// test creates it before the mailer or the job. filesIn gives an empty list for a folder that
// cannot be opened, which the count check on the drafts then reports.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

}  // namespace

class MapiPath : public JobTest {};

TEST_F(MapiPath, MailerRecipientsAndAttachments) {
    RecordingMapiProvider provider;
    // The folder really exists, so its refusal as an attachment below is due to its being a folder
    // and not to a missing path.
    ASSERT_EQ(::mkdir((dir_ + "/folder").c_str(), 0700), 0);
    writeFile(dir_ + "/a.jpg", "x");
    MapiMailer mailer;
    EXPECT_TRUE(mailer.Loaded());
    // A null address drops the recipient even though a name is given: five calls leave four
    // entries.
    mailer.AddRecipient(nullptr, "nobody", MAPI_TO);
    // A null name is filled from the part of the address before the "@", here "ann", and class 0
    // falls back to MAPI_TO.
    mailer.AddRecipient("ann@example.org", nullptr, 0);
    // Without an "@" the whole address serves as the name. Class 4 lies past MAPI_BCC, which is 3,
    // and also becomes MAPI_TO.
    mailer.AddRecipient("bob", nullptr, 4);
    mailer.AddRecipient("cy@example.org", "Cy", MAPI_BCC);
    // An empty name is not the same as a null one: it stays empty and is not derived from the
    // address.
    mailer.AddRecipient("di@example.org", "", MAPI_CC);
    ASSERT_EQ(mailer.Recipients().size(), 4u);
    const struct {
        const char* address;
        const char* name;
        ULONG recipClass;
    } expected[] = {{"SMTP:ann@example.org", "ann", MAPI_TO},
                    {"SMTP:bob", "bob", MAPI_TO},
                    {"SMTP:cy@example.org", "Cy", MAPI_BCC},
                    {"SMTP:di@example.org", "", MAPI_CC}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mailer.Recipients()[i].address, expected[i].address);
        EXPECT_EQ(mailer.Recipients()[i].name, expected[i].name);
        EXPECT_EQ(mailer.Recipients()[i].recipClass, expected[i].recipClass);
    }
    // Null, a missing file and a folder each return 0 and leave the list unchanged, so only a.jpg
    // is in it afterwards.
    EXPECT_EQ(mailer.AddAttachment(nullptr), 0);
    EXPECT_EQ(mailer.AddAttachment((dir_ + "/missing.jpg").c_str()), 0);
    EXPECT_EQ(mailer.AddAttachment((dir_ + "/folder").c_str()), 0);
    EXPECT_EQ(mailer.AddAttachment((dir_ + "/a.jpg").c_str()), 1);
    EXPECT_EQ(mailer.Attachments(), std::vector<std::string>{dir_ + "/a.jpg"});

    // The address given to Send joins the four stored recipients as the fifth, and its null name
    // is derived as in AddRecipient, giving "ex".
    EXPECT_EQ(mailer.Send(nullptr, "ex@example.org", nullptr, "s", "n", true), SUCCESS_SUCCESS);
    // The checks below index into the record, so a wrong count has to stop the test here.
    ASSERT_EQ(provider.Sends().size(), 1u);
    const RecordedSend& s = provider.Sends()[0];
    EXPECT_EQ(s.flags, MAPI_LOGON_UI);  // silent: no dialog
    ASSERT_EQ(s.recips.size(), 5u);
    EXPECT_EQ(s.recips[4].address, "SMTP:ex@example.org");
    EXPECT_EQ(s.recips[4].name, "ex");
    // An empty name is passed as an empty string, not as null.
    EXPECT_FALSE(s.recips[3].nameNull);
    EXPECT_EQ(s.recips[3].name, "");
}

TEST_F(MapiPath, MailerWithoutSendMailFails) {
    { RecordingMapiProvider provider; }
    // The module is left without MAPISendMail.
    MapiMailer mailer;
    // With a recipient in place, an empty recipient list is ruled out as the reason for the
    // failure.
    mailer.AddRecipient("a@example.org", nullptr, MAPI_TO);
    EXPECT_EQ(mailer.Send(nullptr, nullptr, nullptr, "s", "n", false), MAPI_E_FAILURE);
}

// Both cases run the same job apart from its attachments. The job has no SendBackground key, which
// is what leads it to MAPI and leaves Host and Addresser without effect.
TEST_F(MapiPath, JobWithoutSendBackgroundReachesTheProvider) {
    writeFile(dir_ + "/clip.avi", "clip");
    ASSERT_EQ(::mkdir((dir_ + "/folder").c_str(), 0700), 0);
    const struct {
        const char* name;
        std::string attachLines;
        std::vector<std::string> files;
    } cases[] = {
        {"with attachments",
         "AttachCount=4\nAttach0=" + dir_ + "/clip.avi\nAttach1=" + dir_ + "/folder\nAttach2=" + dir_ +
             "/missing.avi\nAttach3=\n",
         {dir_ + "/clip.avi"}},
        {"no attachments", "AttachCount=0\n", {}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        // A new provider for each case keeps the count of sends at one. It answers with
        // MAPI_USER_ABORT, as if the user had closed the mail window.
        RecordingMapiProvider provider(MAPI_USER_ABORT);
        // Of the five recipients number 2 has an empty address and is dropped, name and all, so
        // the later ones move up by one. In the first case only clip.avi remains of four
        // attachments, because the others are a folder, a missing file and an empty value.
        std::string job = Job("job.ini",
                              "RecipsCount=5\n"
                              "RecipsAddr0=ann@example.org\nRecipsName0=Ann\nRecipsType0=1\n"
                              "RecipsAddr1=bob@example.org\n"
                              "RecipsAddr2=\nRecipsName2=skipped\n"
                              "RecipsAddr3=cy@example.org\nRecipsType3=0\n"
                              "RecipsAddr4=di@example.org\nRecipsType4=3\n"
                              "Subject=Alarm\nNoteText=Look at this\n"
                              "Addresser=ignored@example.org\nHost=ignored\n" +
                                  t.attachLines);
        // The whole program in-process: hidden window, WM_MAILJOB, message loop; a cancelled send
        // still ends with 0.
        EXPECT_EQ(PostrelMain(job), 0);
        ASSERT_EQ(provider.Sends().size(), 1u);
        const RecordedSend& s = provider.Sends()[0];
        // Unlike the silent send in the mailer test, the job asks for the dialog.
        EXPECT_EQ(s.flags, MAPI_LOGON_UI | MAPI_DIALOG);
        EXPECT_EQ(s.session, 0u);
        EXPECT_NE(s.uiParam, 0u);  // the hidden window
        EXPECT_EQ(s.reserved, 0u);
        EXPECT_EQ(s.subject, "Alarm");
        EXPECT_EQ(s.noteText, "Look at this");
        // The null originator shows that the Addresser value was not passed on.
        EXPECT_TRUE(s.messageTypeNull && s.dateReceivedNull && s.conversationIdNull && s.originatorNull);
        EXPECT_EQ(s.messageFlags, 0u);
        // A missing type gives MAPI_CC, while an explicit 0 gives MAPI_TO. A missing name gives
        // the whole address here, not just the part before the "@".
        const struct {
            const char* address;
            const char* name;
            ULONG recipClass;
        } recips[] = {{"SMTP:ann@example.org", "Ann", MAPI_TO},
                      {"SMTP:bob@example.org", "bob@example.org", MAPI_CC},
                      {"SMTP:cy@example.org", "cy@example.org", MAPI_TO},
                      {"SMTP:di@example.org", "di@example.org", MAPI_BCC}};
        ASSERT_EQ(s.recipCount, 4u);
        ASSERT_EQ(s.recips.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(s.recips[i].address, recips[i].address);
            EXPECT_EQ(s.recips[i].name, recips[i].name);
            EXPECT_EQ(s.recips[i].recipClass, recips[i].recipClass);
            EXPECT_EQ(s.recips[i].reserved, 0u);
            EXPECT_EQ(s.recips[i].entryIdSize, 0u);
            EXPECT_TRUE(s.recips[i].entryIdNull);
        }
        EXPECT_EQ(s.fileCount, t.files.size());
        // With no attachments the file pointer must be null, not merely accompanied by a count of
        // 0.
        EXPECT_EQ(s.filesNull, t.files.empty());
        ASSERT_EQ(s.files.size(), t.files.size());
        for (std::size_t i = 0; i < t.files.size(); ++i) {
            EXPECT_EQ(s.files[i].pathName, t.files[i]);
            // In Simple MAPI a position of -1 means that the attachment has no particular place in
            // the text.
            EXPECT_EQ(s.files[i].position, static_cast<ULONG>(-1));
            EXPECT_EQ(s.files[i].flags, 0u);
            EXPECT_TRUE(s.files[i].fileNameNull && s.files[i].fileTypeNull);
        }
    }
}

TEST_F(MapiPath, DefaultProviderDraftParsesAndOpensWithoutAShell) {
    // A drafts folder whose name a shell would take apart.
    std::string drafts = dir_ + "/drafts; touch pwned";
    std::string opener = dir_ + "/opener.sh";
    writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args\"\n", 0700);
    // The fixed seed gives the same bytes on every run, and sha256Hex of them is compared with the
    // hash the parser reports.
    std::string clip = randomBytes(100000, 9);
    writeFile(dir_ + "/clip 1.avi", clip);
    std::string job = Job("job.ini",
                          "RecipsCount=3\nRecipsAddr0=zoe@example.org\nRecipsName0=Zoë\nRecipsType0=1\n"
                          "RecipsAddr1=bob@example.org\nRecipsAddr2=cy@example.org\nRecipsType2=3\n"
                          "Subject=Alarm — café\nNoteText=Motion seen\nAttachCount=1\nAttach0=" +
                              dir_ + "/clip 1.avi\n");
    // The child runs in dir_, so a shell that split the drafts path would create "pwned" there,
    // where the access check looks. The test never creates the drafts folder, so the program has
    // to.
    RunResult r = run({KV_POSTREL, job}, {"KV_MAPI_DRAFTS_DIR=" + drafts, "KV_MAPI_OPENER=" + opener}, dir_);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> made = filesIn(drafts);
    ASSERT_EQ(made.size(), 1u);
    std::string draft = drafts + "/" + made[0];
    EXPECT_EQ(made[0].substr(made[0].size() - 4), ".eml");
    struct stat st {};
    ASSERT_EQ(::stat(draft.c_str(), &st), 0);
    // The draft holds addresses and an attachment, so only its owner may read it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // One argument, the draft's path, as it stands.
    EXPECT_EQ(readFile(opener + ".args"), "1\n" + draft + "\n");
    EXPECT_FALSE(::access((dir_ + "/pwned").c_str(), F_OK) == 0);

    // The script prints what Python's parser made of the draft. The checks search for pieces of
    // that text, so its spacing and the order of filename and sha256 matter.
    RunResult parsed = run({"/usr/bin/python3", KV_TEST_DATA "/eml_check.py", draft});
    const std::string& j = parsed.output;
    EXPECT_EQ(parsed.exitCode, 0) << j;
    EXPECT_NE(j.find("\"unsent\": \"1\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"to\": \"Zoë <zoe@example.org>\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"cc\": \"bob@example.org\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"bcc\": \"cy@example.org\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"subject\": \"Alarm — café\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"date_ok\": true"), std::string::npos) << j;
    EXPECT_NE(j.find("\"defects\": 0"), std::string::npos) << j;
    EXPECT_NE(j.find("\"text\": \"Motion seen\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"filename\": \"clip 1.avi\", \"sha256\": \"" + sha256Hex(clip) + "\""),
              std::string::npos)
        << j;
}
