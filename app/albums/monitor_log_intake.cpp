// The monitor panel's log intake: a finished log filed into its day album and the album of all logs, the
// alarm sound, and the mail of a picture of the log.
#include <memory>
#include <string>

#include "app/albums/mail_job_handover.h"
#include "app/albums/monitor_album_panel.h"
#include "app/shell/monitor/monitor_mail_settings.h"
#include "app/shell/program/app_context.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/util/paths.h"
#include "medialib/kinetra_player.h"
#include "platform/base/utf16.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/user.h"
#include "platform/win32/debug.h"

using namespace platform::glimfold;

namespace hubvane {

using platform::pixcore::Pix0Inter;

namespace {

// Takes a finished log through three independent steps: filing, alarm and mail. Filing puts the
// log into its day album first, creating that album with its strip and tree node if needed, and
// then copies the finished item into the album of all logs at manager index 0. Both albums are
// saved on the way, and the manager's current album decides which views are updated. The alarm is
// one player plus a timer that polls for its end, and the mail step writes a job for the mail
// sender from the stored settings.
constexpr unsigned kTextSubjectPrefix = 0x40B;
// The leading characters of a title that name its day album; the mail subject gets its comma after
// the same number.
constexpr size_t kDateChars = 8;
constexpr int kPlayerStoppedState = 3;

void trace(const char* text) {
    platform::win32::OutputDebugStringA(text);
}

// Folds only A to Z, so other letters must match exactly in case.
bool sameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// The result reports the last filing done: that of the album of all logs when it exists, otherwise
// that of the day album. A day album that cannot be created does not stop the log from reaching
// the album of all logs.
bool CMonitorAlbumPanel::AddRecordedLog(const char16_t* path, const char16_t* title) {
    if (!manager_ || !path || !*path || !title) return false;
    CAlbumStore* all = manager_->GetAt(0);
    const std::u16string titleText = title;
    // A title such as "20240305 1412" gives "20240305"; a shorter title is used whole.
    const std::u16string day = titleText.substr(0, kDateChars);

    // The day album: found by its name, else made in the default media folder.
    CAlbumStore* dayAlbum = nullptr;
    int dayIndex = -1;
    for (int i = 0, n = manager_->GetCount(); i < n; ++i) {
        char16_t name[kPathChars] = {};
        if (CAlbumStore* a = manager_->GetAt(i);
            a && a->GetName(name, kPathChars) == 0 && sameName(name, day)) {
            dayAlbum = a, dayIndex = i;
            break;
        }
    }
    if (!dayAlbum) {
        // Must be read before the insertion, because SetCurrent below changes the answer. It later
        // decides which album ends up current and whether the new tree node is selected.
        const bool allWasCurrent = manager_->GetCurrent() == all;
        std::u16string albumPath = GetDefaultMediaFolder();
        CheckTrailingBackslashStr(albumPath, 1);
        albumPath += day + u".ABM";
        if (CAlbumStore* created = manager_->CreateStore(albumPath.c_str(), nullptr)) {
            dayIndex = manager_->InsertAt(-1, created);
            dayAlbum = created;
            if (!allWasCurrent) {
                manager_->SetCurrent(dayIndex);
                if (view_) view_->Command(5, 0, 0);
            }
        }
        manager_->WriteUserAlbums();
        trace("===start Add to multi album (Monitor)\n");
        // Runs after InsertAt, since the new strip is loaded from the manager by index.
        if (dayAlbum) AddMultiAlbumItem(day.c_str(), -1);
        trace("===end Add to multi album (Monitor)\n");
        if (dayAlbum) manager_->SetCurrent(allWasCurrent ? 0 : dayIndex);
        // A new day album returns the panel to the single thumbnail view. Clearing the flag first
        // also makes the strip block below skip itself and GetActiveThumbView answer view_.
        multiAlbumMode_ = false;
        SetPreviewActive(false);
        ShowMultiAlbumView(false, true);
        ShowThumbView(true, true);
        if (tree_ && dayAlbum) {
            trace("===start Add to tree item (Monitor)\n");
            AlbumTreeNodeSpec spec{};
            spec.kind = 0;
            spec.selected = allWasCurrent ? 0 : 1;
            // The copy adds no terminator; the zeroed spec supplies it, as at most kPathChars - 1
            // characters are written.
            day.copy(spec.text, kPathChars - 1);
            spec.data = dayAlbum;
            spec.parent = dateGroupNode_;
            tree_->InsertNode(&spec);
            trace("===end Add to tree item (Monitor)\n");
        }
    }

    // Showing the days' strips: the day's strip becomes current while its log is filed.
    int remembered = -1;
    if (multiAlbumMode_ && multiAlbumList_ && dayAlbum) {
        // Only with the focus in the tree is the earlier album restored after filing; otherwise
        // the day's album stays current.
        if (treeHasFocus_) remembered = manager_->IndexOf(manager_->GetCurrent());
        Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_SET_CURRENT_ROW, dayIndex - 1, 0);
        manager_->SetCurrent(dayIndex);
    }

    // Asked after the row change above, so in multi-album mode this is the strip of the log's own
    // day.
    CThumbView* view = GetActiveThumbView();
    ItemTransferRecord* transfer = nullptr;
    int last = -1;
    if (dayAlbum) {
        trace("===start Add to date album (Monitor)\n");
        // Only a day album that is not current is loaded for the insertion and unloaded again, and
        // the save has to come before that unload.
        const bool dayIsCurrent = manager_->GetCurrent() == dayAlbum;
        if (!dayIsCurrent) dayAlbum->Load(0);
        trace("===start insert thumbnail\n");
        int existing = 0;
        const int pos = dayAlbum->InsertFile(-1, path, &existing);
        trace("===end insert thumbnail\n");
        last = pos;
        if (pos >= 0) {
            trace("===set thumbnailname ");
            trace(platform::base::toUtf8(titleText).c_str());
            trace("--");
            trace(std::to_string(pos).c_str());
            trace("/");
            trace(std::to_string(dayAlbum->GetItemCount()).c_str());
            trace("\n");
            // The title must be set before CopyItems below: the branch that inserts the transfer
            // record into the album of all logs sets no title of its own.
            dayAlbum->SetDescription(pos, title);
            trace("===copy thumbnail ");
            // In single-view mode view_ shows the current album, so it is told of the log only if
            // that is the day album.
            if (view && (multiAlbumMode_ || dayIsCurrent)) {
                if (existing)
                    view->Command(6, 0, pos);
                else
                    view->Command(1, pos, 1);
            }
            if (multiAlbumMode_ && multiAlbumList_)
                Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_REFRESH_ROW,
                          Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_GET_CURRENT_ROW, 0, 0), 1);
            transfer = dayAlbum->CopyItems({pos});
        }
        trace("===save album ");
        dayAlbum->Save();
        if (!dayIsCurrent) dayAlbum->Unload();
        trace("===end Add to date album (Monitor)\n");
    }
    if (remembered >= 0) manager_->SetCurrent(remembered);

    if (all) {
        trace("===start Add to AllLogs album (Monitor)\n");
        // Evaluated after the remembered album was restored, so it describes what view_ shows now.
        const bool allIsCurrent = manager_->GetCurrent() == all;
        all->Load(0);
        int existing = 0;
        int index;
        if (transfer) {
            index = all->InsertTransferItem(-1, transfer, &existing);
        } else {
            index = all->InsertFile(-1, path, &existing);
            if (index >= 0) all->SetDescription(index, title);
        }
        last = index;
        if (index >= 0 && view_ && allIsCurrent)
            view_->Command(existing ? 6 : 1, existing ? 0 : index, existing ? index : 1);
        all->Save();
        all->Unload();
        trace("===end Add to AllLogs album (Monitor)\n");
    }
    FreeItemTransferBlock(transfer);
    // The album of all logs was unloaded above even if it is the current one, so the current album
    // is loaded again before the count is updated.
    if (CAlbumStore* current = manager_->GetCurrent()) current->Load(0);
    UpdateLogCount();
    return last >= 0;
}

// Stops any earlier alarm first, so there is at most one player and one timer. Without a player no
// timer is started.
bool CMonitorAlbumPanel::StartAlarmSound() {
    StopAlarmSound();
    MonitorMailSettings settings;
    ReadMonitorMailSettings(settings, 0);
    const HWND main = AppContext::GetMainHwnd();
    alarmPlayer_ = KtrSimplePlayStart(settings.FileNameAudio, main, AppContext::GetInstance());
    if (!alarmPlayer_) return false;
    KtrPlayPlay(alarmPlayer_);
    alarmTimer_ = platform::user::SetTimer(main, kAlarmTimer, kAlarmTickMs, AlarmTimerProc);
    return true;
}

// Can be called with no alarm running. The handles are cleared as they are released, and the
// timer's is cleared even when the main window is already gone.
void CMonitorAlbumPanel::StopAlarmSound() {
    if (alarmPlayer_) {
        KtrPlayStop(alarmPlayer_);
        KtrPlayClose(alarmPlayer_);
        alarmPlayer_ = 0;
    }
    if (alarmTimer_) {
        if (HWND main = AppContext::GetMainHwnd(); main && platform::user::IsWindow(main))
            platform::user::KillTimer(main, kAlarmTimer);
        alarmTimer_ = 0;
    }
}

void CMonitorAlbumPanel::CheckAlarmEnd() {
    if (!alarmPlayer_) return;
    int position = 0, length = 0;
    KtrPlayGetTime(alarmPlayer_, &position, &length);
    // A player that reached its end stops and goes back to the start, so a stopped player has ended too.
    if (position >= length || KtrGetState(alarmPlayer_) == kPlayerStoppedState) StopAlarmSound();
}

// The timer callback carries no panel pointer, so it goes through the single instance and ignores
// a tick that arrives without one.
void CMonitorAlbumPanel::AlarmTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    if (instance_) instance_->CheckAlarmEnd();
}

bool CMonitorAlbumPanel::SendLogsByMail(const char16_t* attachment, const char16_t* title) {
    if (!attachment || !title) return false;
    MonitorMailSettings settings;
    ReadMonitorMailSettings(settings, 0);
    if (!settings.bNotify || settings.NotifyMode != 1) return false;
    std::u16string when = title;
    // "20240305 1412" becomes "20240305, 1412"; a title of fewer than eight characters stays as it
    // is.
    if (when.size() >= kDateChars) when.insert(kDateChars, u",");
    MailJobValues job;
    job.attachments = {attachment};
    // The picture lives in the temporary folder, which is emptied when the application ends: the job
    // carries a copy of its own.
    job.copies = {true};
    job.sendBackground = 1;
    job.recipient = settings.SendTo;
    job.subject = std::u16string(LoadResString(kTextSubjectPrefix)) + when;
    job.account = true;
    job.host = settings.Host;
    job.userId = settings.UserID;
    job.password = settings.Password;
    job.addresser = settings.Addresser;
    const std::u16string jobPath = WriteMailJob(job);
    if (jobPath.empty()) return false;
    return StartMailSender(jobPath.c_str(), false);
}

}  // namespace hubvane
