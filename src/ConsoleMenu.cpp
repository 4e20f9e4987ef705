// The menu loop, its table of entries, and each entry's dialog.
#include "ConsoleMenu.h"

#include "PriceText.h"
#include "TerminalText.h"
#include "Warnings.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <new>
#include <string>

namespace {

enum class Answer { read, invalid, endOfInput };

// The longest answer taken, in bytes: far beyond any name, date or price,
// and small enough that a runaway paste or a file fed in by mistake costs
// no memory to speak of. A longer answer is invalid, and the rest of its
// line is skipped without being stored.
constexpr std::size_t maxAnswerLength = 4096;

// Formatted extraction of one answer. Numbers are read without storing
// their digits; a word or a price is read up to one byte past the limit.
// A price is read the way the data file reads it (PriceText.h), the same
// with every standard library.
template <typename T> bool extract(std::istream& in, T& value) {
    return static_cast<bool>(in >> value);
}
bool extract(std::istream& in, std::string& word) {
    in.width(static_cast<std::streamsize>(maxAnswerLength + 1));
    return static_cast<bool>(in >> word) && word.size() <= maxAnswerLength;
}
bool extract(std::istream& in, double& value) {
    return priceText::read(in, value, maxAnswerLength);
}

// What the menu loop does once a menu entry's dialog has ended.
enum class Next { menu, quit };

class Console;

// One entry of the menu: its number, its text, and the dialog it runs.
struct MenuEntry {
    int number;
    const char* text;
    // cppcheck-suppress unusedStructMember
    Next (Console::*dialog)(); // called through the pointer, in runDialog()
};

// One console session: the collection and the three streams. Each dialog
// keeps its answers in locals of its own.
class Console {
  public:
    Console(CosmeticManager& manager, std::istream& in, std::ostream& out,
            std::ostream& err, const platform::Result* inputFailure)
        : manager(manager), in(in), out(out), err(err),
          inputFailure(inputFailure) {}

    // The menu in the order it is shown; the dispatch of a choice and the
    // menu's text both come from it.
    static const MenuEntry entries[];

    int run();

  private:
    template <typename T> Answer ask(const char* prompt, T& value);
    Answer askName(const char* prompt, std::string& name);
    bool readChoice(int& choice); // false when the session is to end
    Next serve(int choice);
    Next runDialog(const MenuEntry& entry);
    // Each dialog: Next::quit when the input ended. The table of menu
    // entries calls them, which cppcheck does not follow.
    // cppcheck-suppress unusedPrivateFunction
    Next add();
    // cppcheck-suppress unusedPrivateFunction
    Next remove();
    // cppcheck-suppress unusedPrivateFunction
    Next query();
    // cppcheck-suppress unusedPrivateFunction
    Next modify();
    // cppcheck-suppress unusedPrivateFunction
    Next listAll();
    // cppcheck-suppress unusedPrivateFunction
    Next listExpiring();
    // cppcheck-suppress unusedPrivateFunction
    Next leave();
    int quit();
    bool reportInputFailure();
    void message(const char* text) { out << text << std::endl; }
    void warnIfUnsaved();
    void reportSaveNotes();
    void cancel(const char* reason = "输入无效，本次操作已取消!");
    Next abandon(Answer answer); // ends a dialog that got no whole answer

    CosmeticManager& manager;
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    const platform::Result* inputFailure; // why `in` ended, if known
    bool inputEndedInDialog = false;      // before the dialog had its answers
};

const MenuEntry Console::entries[] = {
    {1, "添加化妆品", &Console::add},
    {2, "删除化妆品", &Console::remove},
    {3, "查询化妆品", &Console::query},
    {4, "修改化妆品", &Console::modify},
    {5, "显示所有化妆品", &Console::listAll},
    {6, "查找临期化妆品", &Console::listExpiring},
    {0, "退出系统", &Console::leave},
};

// Writes the prompt and reads one answer. Reaching the end of the input (or
// a read error) before an answer starts ends the session; an answer that is
// not of the asked kind cancels the dialog.
template <typename T> Answer Console::ask(const char* prompt, T& value) {
    out << prompt;
    in >> std::ws; // flushes `out` first: the prompt shows while waiting
    if (!in.good()) {
        return Answer::endOfInput;
    }
    if (extract(in, value)) {
        return Answer::read;
    }
    return in.bad() ? Answer::endOfInput : Answer::invalid;
}

// Reads a name, one word. A name that holds a control character (such as
// the escape sequence of an arrow key pressed while typing it) is invalid.
Answer Console::askName(const char* prompt, std::string& name) {
    const Answer answer = ask(prompt, name);
    if (answer == Answer::read && terminalText::holdsControl(name)) {
        return Answer::invalid;
    }
    return answer;
}

Next Console::abandon(Answer answer) {
    if (answer == Answer::invalid) {
        cancel();
    }
    inputEndedInDialog = answer == Answer::endOfInput;
    return inputEndedInDialog ? Next::quit : Next::menu;
}

// Says why the dialog ended early and skips the rest of its line, answers
// typed ahead for it included.
void Console::cancel(const char* reason) {
    message(reason);
    in.clear();
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

void Console::warnIfUnsaved() {
    reportSaveNotes();
    if (!manager.lastSave().reachedFile()) {
        out.flush();
        warnings::unsavedChange(err, manager.lastSave());
    }
}

void Console::reportSaveNotes() {
    out.flush();
    warnings::saveFindings(err, manager.lastSave());
}

bool Console::readChoice(int& choice) {
    in >> std::ws;
    if (!in.good()) {
        return false;
    }
    if (in >> choice) {
        return true;
    }
    if (!in.bad() && choice != 0) {
        in.clear(); // a number beyond 32 bits: its digits are consumed
        choice = -1;
        return true;
    }
    return false; // not a number: the same as choice 0
}

// Runs the dialog of the menu entry numbered `choice`.
Next Console::serve(int choice) {
    const auto entry = std::find_if(
        std::begin(entries), std::end(entries),
        [choice](const MenuEntry& e) { return e.number == choice; });
    if (entry != std::end(entries)) {
        return runDialog(*entry);
    }
    message("无效选项，请重新选择!");
    return Next::menu;
}

// The standard library reports exhausted memory by throwing, and a dialog
// allocates only before it changes anything (a save that runs short fails
// on its own, like a full disk): the dialog is cancelled with a word, and
// the session goes on as it was.
Next Console::runDialog(const MenuEntry& entry) {
    Next next = Next::menu;
    try {
        next = (this->*entry.dialog)();
    } catch (const std::bad_alloc&) {
        cancel("内存不足，本次操作已取消!");
        return Next::menu;
    }
    if (inputEndedInDialog) {
        out.flush();
        warnings::inputEndedInDialog(err, entry.text);
    }
    return next;
}

Next Console::add() {
    std::string name;
    double price = 0;
    bool type = false;
    std::string expirationDate;
    Answer answer = askName("输入品牌名称: ", name);
    if (answer == Answer::read) {
        answer = ask("输入价格: ", price);
    }
    if (answer == Answer::read) {
        answer = ask("输入类型 (1-国产, 0-进口): ", type);
    }
    if (answer == Answer::read) {
        answer = ask("输入过期日期 (YYYY-MM-DD): ", expirationDate);
    }
    if (answer != Answer::read) {
        return abandon(answer);
    }
    if (!CosmeticManager::isValidDate(expirationDate)) {
        message("日期格式有误！格式YYYY-MM-DD 例2000-01-01");
        return Next::menu;
    }
    manager.addCosmetic(Cosmetic(name, price, type, expirationDate));
    message("添加成功!");
    warnIfUnsaved();
    return Next::menu;
}

Next Console::remove() {
    std::string name;
    const Answer answer = askName("输入要删除的品牌名称: ", name);
    if (answer != Answer::read) {
        return abandon(answer);
    }
    if (!manager.deleteCosmetic(name)) {
        message("未找到该品牌!");
        return Next::menu;
    }
    message("删除成功!");
    warnIfUnsaved();
    return Next::menu;
}

Next Console::query() {
    std::string name;
    const Answer answer = askName("输入要查询的品牌名称: ", name);
    if (answer != Answer::read) {
        return abandon(answer);
    }
    const Cosmetic* cosmetic = manager.findCosmetic(name);
    if (cosmetic == nullptr) {
        message("未找到该品牌!");
        return Next::menu;
    }
    out << "品牌: " << terminalText::visible(cosmetic->getName()) << '\n'
        << "价格: " << priceText::format(cosmetic->getPrice()) << '\n'
        << "类型: " << Cosmetic::originText(cosmetic->getType()) << '\n'
        << "过期日期: " << terminalText::visible(cosmetic->getExpirationDate())
        << '\n'
        << std::endl;
    return Next::menu;
}

Next Console::modify() {
    std::string name;
    double price = 0;
    bool type = false;
    Answer answer = askName("输入要修改的品牌名称: ", name);
    if (answer == Answer::read) {
        answer = ask("输入新价格: ", price);
    }
    if (answer == Answer::read) {
        answer = ask("输入新类型 (1-国产, 0-进口): ", type);
    }
    if (answer != Answer::read) {
        return abandon(answer);
    }
    if (!manager.modifyCosmetic(name, price, type)) {
        message("未找到该品牌!");
        return Next::menu;
    }
    message("修改成功!");
    warnIfUnsaved();
    return Next::menu;
}

Next Console::listAll() {
    manager.displayAll(out);
    return Next::menu;
}

Next Console::listExpiring() {
    manager.displayExpiringCosmetics(out);
    return Next::menu;
}

Next Console::leave() { return Next::quit; }

// Saves and says goodbye. The exit status is 1 when the save failed, and
// also when standard output could not be written (a full disk, a closed
// descriptor): the user saw nothing of the run, so it must not look as if
// all went well.
// Says so when the input ended because it could not be read; true then.
bool Console::reportInputFailure() {
    if (inputFailure == nullptr || inputFailure->ok()) {
        return false;
    }
    out.flush();
    warnings::unreadableInput(err, *inputFailure);
    return true;
}

int Console::quit() {
    const bool inputFailed = reportInputFailure();
    const bool saved = manager.saveToFile();
    reportSaveNotes();
    if (saved) {
        message("数据已保存，再见!");
    }
    out.flush();
    if (!saved) {
        // The last chance to keep the run's changes: a copy elsewhere.
        warnings::unsavedAtQuit(err, manager.lastSave(),
                                manager.saveRescueCopy());
    }
    if (out.fail()) {
        warnings::lostOutput(err, saved);
        return 1;
    }
    // A save that reached the file but could not be flushed was warned
    // about, and so was input that could not be read: the status says that
    // the run needs a look.
    const bool clean = manager.lastSave().outcome == SaveOutcome::saved;
    return clean && !inputFailed ? 0 : 1;
}

int Console::run() {
    for (;;) {
        displayMenu(out);
        int choice = 0;
        if (!readChoice(choice) || serve(choice) == Next::quit) {
            return quit();
        }
    }
}

} // namespace

void displayMenu(std::ostream& out) {
    out << '\n' << "===== 化妆品管理系统 =====" << std::endl;
    out << "当前时间: " << Cosmetic::getTime() << std::endl;
    for (const MenuEntry& entry : Console::entries) {
        out << entry.number << ". " << entry.text << std::endl;
    }
    out << "=========================" << std::endl;
    out << "请选择操作: ";
}

int runConsole(CosmeticManager& manager, std::istream& in, std::ostream& out,
               std::ostream& err, const platform::Result* inputFailure) {
    const LoadReport report = manager.loadFromFile();
    if (report.failure != LoadFailure::none) {
        warnings::refusedStart(err, report);
        return 1;
    }
    warnings::loadFindings(err, report);
    return Console(manager, in, out, err, inputFailure).run();
}
