// The words of each warning and error line, and of each cause.
#include "Warnings.h"

#include "TerminalText.h"

#include <ostream>

using platform::Status;

namespace {

// The words of each category of the seam; `failed` has none of its own.
const char* wordsFor(Status status) {
    switch (status) {
    case Status::ok:
        break; // no cause given
    case Status::missing:
        return "文件或文件夹不存在";
    case Status::exists:
        return "同名的文件已存在";
    case Status::notRegularFile:
        return "不是普通文件";
    case Status::permissionDenied:
        return "权限不足";
    case Status::busy:
    case Status::lockedElsewhere:
        return "文件已被另一个进程锁定";
    case Status::readLocked:
        return "另一个只能读取它的进程给它加了读锁";
    case Status::unsupported:
        return "此处的文件系统不支持这一操作";
    case Status::tooLarge:
        return "文件过大";
    case Status::noMemory:
        return "内存不足";
    case Status::noSpace:
        return "磁盘空间不足";
    case Status::readOnly:
        return "文件系统或存储设备是只读的";
    case Status::tooManyFiles:
        return "打开的文件过多";
    case Status::heldByOther:
        return "文件正被另一个程序占用";
    case Status::ioError:
        return "设备读写出错";
    case Status::failed:
        break;
    }
    return nullptr;
}

// The reason shown when the data file could not be read.
const char* readFailureReason(LoadFailure failure) {
    switch (failure) {
    case LoadFailure::permissionDenied:
        return "权限不足";
    case LoadFailure::notRegularFile:
        return "不是普通文件";
    case LoadFailure::tooLarge:
        return "文件过大，本程序无法读取";
    case LoadFailure::unsafeLink:
        return "它是另一个用户的符号链接，指向不属于该用户的文件";
    default:
        return "读取出错";
    }
}

// Why no lock was had: something that is no lock file of this program
// stands at the lock file's name (a link, a folder, a FIFO, another
// file's hard link), or the file system has none to give, or the cause
// that the system named (too many open files, say), in its own words.
void lockFailure(std::ostream& err, const platform::Result& cause) {
    if (cause == Status::exists) {
        err << "锁文件的位置已被别的文件或文件夹占用";
    } else if (cause == Status::unsupported) {
        err << "此处的文件系统不支持文件锁";
    } else {
        err << warnings::causeOf(cause);
    }
}

// The cause of a failed save in brackets, for the line that says the save
// failed; nothing where another line says why (the file-size limit, the
// path made to lead elsewhere, a save refused since the start) or the
// system gave no cause.
void failureCause(std::ostream& err, const SaveResult& save) {
    const platform::Result& cause = save.cause;
    if (save.outcome != SaveOutcome::failed || cause == Status::tooLarge ||
        (cause.ok() && cause.code == 0)) {
        return;
    }
    err << "（"
        << (save.unsure ? warnings::couldNotTell(cause)
                        : warnings::causeOf(cause))
        << "）";
}

// "第 2 行", "第 2、5 行", or past the lines shown "第 2、5、7、9、11 行等共
// 12 行".
void lineNumbers(std::ostream& err, const LineFindings& lines) {
    err << "第 ";
    for (std::size_t i = 0; i < lines.first.size(); ++i) {
        err << (i == 0 ? "" : "、") << lines.first[i].number;
    }
    err << " 行";
    if (lines.count > static_cast<long>(lines.first.size())) {
        err << "等共 " << lines.count << " 行";
    }
}

void damage(std::ostream& err, const LoadReport& report) {
    const LineFindings& lines = report.damagedLines;
    err << "警告: 数据文件 " << dataFileName << " ";
    lineNumbers(err, lines);
    err << "的内容无法读取";
    if (lines.count > 1 &&
        lines.count == static_cast<long>(lines.first.size())) {
        err << "（共 " << lines.count << " 行）";
    }
    if (report.backupName.empty()) {
        err << "，且无法备份原文件，本次运行不会覆盖它";
    } else {
        err << "，已跳过；已载入 " << report.loaded
            << " 条记录，原文件已备份为 " << report.backupName;
    }
    err << std::endl;
}

// "第 2 行“2027-1-1”、第 4 行“2027/01/01”", and "等" when more were found;
// each text with its controls and non-UTF-8 bytes as \xHH.
void linesWithTexts(std::ostream& err, const LineFindings& lines) {
    for (std::size_t i = 0; i < lines.first.size(); ++i) {
        err << (i == 0 ? "" : "、") << "第 " << lines.first[i].number << " 行“"
            << terminalText::visibleAsUtf8(lines.first[i].text) << "”";
    }
    if (lines.count > static_cast<long>(lines.first.size())) {
        err << "等";
    }
}

void refusedDates(std::ostream& err, const LineFindings& dates) {
    err << "警告: 数据文件 " << dataFileName << " 中有 " << dates.count
        << " 个过期日期不是有效的日期（应为 YYYY-MM-DD）：";
    linesWithTexts(err, dates);
    err << "；已原样保留，选项 6（查找临期化妆品）无法判断它们是否临期"
        << std::endl;
}

void nonUtf8Names(std::ostream& err, const LineFindings& names) {
    err << "警告: 数据文件 " << dataFileName << " 中有 " << names.count
        << " 个品牌名称不是有效的 UTF-8 文本：";
    linesWithTexts(err, names);
    err << "；已原样保留。若文件是以 GBK（记事本的“ANSI”）保存的，"
           "请将其另存为 UTF-8 编码"
        << std::endl;
}

// How to put a rescue copy back. Where the data file holds lines that no
// save could keep (saves were refused for them), the copy lacks them:
// replacing the file with it would lose them.
void rescueAdvice(std::ostream& err, bool fileHoldsUnreadLines) {
    if (fileHoldsUnreadLines) {
        err << dataFileName << " 中有无法读取的行，副本中没有它们：用副本替换 "
            << dataFileName << " 之前，请先把那些行复制到副本中并改正。"
            << std::endl;
        return;
    }
    err << "问题解决后，请把这个文件改名为 " << dataFileName
        << "，放回原来的文件夹，替换那里的 " << dataFileName << "。"
        << std::endl;
}

} // namespace

namespace warnings {

CauseWords causeOf(const platform::Result& cause) {
    return CauseWords{cause, false};
}

CauseWords couldNotTell(const platform::Result& cause) {
    return CauseWords{cause, true};
}

std::ostream& operator<<(std::ostream& err, const CauseWords& words) {
    if (words.unsure) {
        err << "无法确认它是否被改动过：检查时";
    }
    if (const char* known = wordsFor(words.cause.status)) {
        return err << known;
    }
    if (words.cause.code == 0) {
        return err << "原因不明";
    }
    return err << "系统错误码 " << words.cause.code;
}

void unsavedChange(std::ostream& err, const SaveResult& save) {
    err << "警告: 无法保存数据文件 " << dataFileName;
    failureCause(err, save);
    err << "，本次更改只保存在内存中!" << std::endl;
}

void unsavedAtQuit(std::ostream& err, const SaveResult& save,
                   const RescueResult& rescue) {
    err << "错误: 无法保存数据文件 " << dataFileName;
    failureCause(err, save);
    if (rescue.written()) {
        err << "，本次运行的全部记录已另存为 " << rescue.path << "。";
        rescueAdvice(err, save.outcome == SaveOutcome::blocked);
        return;
    }
    err << "，数据未保存!" << std::endl;
    err << "错误: 也无法另存一份副本（" << causeOf(rescue.cause)
        << "），本次运行中的更改没有保存到任何文件。" << std::endl;
}

void saveFindings(std::ostream& err, const SaveResult& save) {
    if (save.removed || !save.keptAs.empty()) {
        err << "警告: 数据文件 " << dataFileName << " 已被其他程序";
        if (save.removed) {
            err << "删除，已按本程序中的记录重新写入";
        } else {
            err << "更改，其内容已备份为 " << save.keptAs;
        }
        err << std::endl;
    }
    if (save.outcome == SaveOutcome::notFlushed) {
        err << "警告: 更改已写入数据文件 " << dataFileName
            << "，但系统未能确认它已写入磁盘（同步出错）；请勿重做这次更改"
            << std::endl;
    } else if (save.outcome == SaveOutcome::pathChanged) {
        err << "警告: 数据文件 " << dataFileName
            << " 的路径在本次运行中被改为指向别处（链接或目录被更改），"
               "为安全起见不写入那里"
            << std::endl;
    } else if (save.outcome == SaveOutcome::failed &&
               save.cause == Status::tooLarge) {
        err << "警告: 数据文件 " << dataFileName
            << " 超过了文件系统或本程序允许的文件大小" << std::endl;
    }
}

void inputEndedInDialog(std::ostream& err, const char* operation) {
    err << "提示: 输入已结束，未完成的操作“" << operation
        << "”已取消，其中输入的内容都没有保存。" << std::endl;
}

void unreadableInput(std::ostream& err, const platform::Result& cause) {
    err << "错误: 无法读取标准输入（";
    if (cause == Status::notRegularFile) {
        err << "它是一个文件夹";
    } else {
        err << causeOf(cause);
    }
    err << "），程序到此结束，数据按输入结束时一样保存。" << std::endl;
}

void lostOutput(std::ostream& err, bool saved) {
    err << "错误: 无法写入标准输出，程序的提示和结果都没有显示出来";
    if (saved) {
        err << "；数据已保存到 " << dataFileName;
    }
    err << "。" << std::endl;
}

void loadFindings(std::ostream& err, const LoadReport& report) {
    if (report.damaged) {
        damage(err, report);
    }
    if (report.refusedDates.count > 0) {
        refusedDates(err, report.refusedDates);
    }
    if (report.nonUtf8Names.count > 0) {
        nonUtf8Names(err, report.nonUtf8Names);
    }
    if (!report.lockCause.ok()) {
        err << "警告: 无法锁定数据文件 " << dataFileName << "（";
        lockFailure(err, report.lockCause);
        err << "），同时运行的另一个 cosmetic-manager 不会被发现" << std::endl;
    }
    if (report.otherNames) {
        err << "警告: 数据文件 " << dataFileName
            << " 还有其他硬链接；保存后此名称指向新文件，"
               "其他名称保留原来的内容"
            << std::endl;
    }
}

void refusedStart(std::ostream& err, const LoadReport& report) {
    const LoadFailure failure = report.failure;
    if (failure == LoadFailure::inUse) {
        err << "错误: 数据文件 " << dataFileName
            << " 正被另一个正在运行的 cosmetic-manager 使用，请先退出它。"
            << std::endl;
        return;
    }
    if (failure == LoadFailure::lockedElsewhere) {
        err << "错误: 数据文件 " << dataFileName
            << " 已被另一个进程锁定，请等它解除锁定后再启动。" << std::endl;
        return;
    }
    if (failure == LoadFailure::noMemory) {
        err << "错误: 数据文件 " << dataFileName
            << " 太大，可用内存不足以载入全部记录，程序未启动，文件保持原样。"
            << std::endl;
        return;
    }
    err << "错误: 无法读取数据文件 " << dataFileName << "（"
        << readFailureReason(failure);
    if (failure == LoadFailure::readError &&
        (!report.cause.ok() || report.cause.code != 0)) {
        err << "：" << causeOf(report.cause);
    }
    err << "），程序未启动，文件保持原样。" << std::endl;
}

} // namespace warnings
