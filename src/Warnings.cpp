// The words of each warning and error line, and of each cause.
#include "Warnings.h"

#include <ostream>

namespace {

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

void damage(std::ostream& err, const LoadReport& report) {
    err << "警告: 数据文件 " << dataFileName << " 第 " << report.damagedLine
        << " 行起的内容无法读取，";
    if (report.backupName.empty()) {
        err << "且无法备份原文件，本次运行不会覆盖它";
    } else {
        err << "已载入 " << report.loaded << " 条记录，原文件已备份为 "
            << report.backupName;
    }
    err << std::endl;
}

} // namespace

namespace warnings {

void unsavedChange(std::ostream& err) {
    err << "警告: 无法保存数据文件 Cosmetic.txt，本次更改只保存在内存中!"
        << std::endl;
}

void unsavedAtQuit(std::ostream& err) {
    err << "错误: 无法保存数据文件 Cosmetic.txt，数据未保存!" << std::endl;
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
               save.cause == platform::Status::tooLarge) {
        err << "警告: 数据文件 " << dataFileName
            << " 超过了文件系统或本程序允许的文件大小" << std::endl;
    }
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
    if (report.unlocked) {
        err << "警告: 无法锁定数据文件 " << dataFileName
            << "（此处的文件系统不支持文件锁），"
               "同时运行的另一个 cosmetic-manager 不会被发现"
            << std::endl;
    }
    if (report.otherNames) {
        err << "警告: 数据文件 " << dataFileName
            << " 还有其他硬链接；保存后此名称指向新文件，"
               "其他名称保留原来的内容"
            << std::endl;
    }
}

void refusedStart(std::ostream& err, LoadFailure failure) {
    if (failure == LoadFailure::inUse) {
        err << "错误: 数据文件 " << dataFileName
            << " 正被另一个正在运行的 cosmetic-manager 使用，请先退出它。"
            << std::endl;
        return;
    }
    if (failure == LoadFailure::noMemory) {
        err << "错误: 数据文件 " << dataFileName
            << " 太大，可用内存不足以载入全部记录，程序未启动，文件保持原样。"
            << std::endl;
        return;
    }
    err << "错误: 无法读取数据文件 " << dataFileName << "（"
        << readFailureReason(failure) << "），程序未启动，文件保持原样。"
        << std::endl;
}

} // namespace warnings
