/*
 * Checks the console's command table, its text log and the actions that work on them. A submitted
 * line goes from the window's input field through the submit action, which runs the command and
 * appends both the line and the reply to the log. The tests read that path from its end: they mark
 * the length of the text, act, and compare what was added. The open and close actions are tested
 * apart, on a plain scene object.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "engine/object.h"
#include "engine/player.h"
#include "Plugins/Console/Scripts/ConsoleAction.h"
#include "Plugins/Console/Scripts/ConsoleCommandsRepository.h"
#include "Plugins/Console/Scripts/ConsoleGUI.h"
#include "Plugins/Console/Scripts/ConsoleLog.h"

// The table and the text are shared by the whole process: each test uses its own command
// names and reads only what it appended to the text.
namespace {

using Args = std::vector<std::string>;

// Builds a command that ignores its arguments and answers with a fixed text, so the reply tells
// which registration was run. The text is captured by value because the callback stays in the
// table after this call returns.
ConsoleCommandCallback Reply(std::string text) {
    return [text](const Args&) { return std::optional<std::string>(text); };
}

// What the console text gained since the mark.
struct LogMark {
    // The length is taken when the mark is constructed, so a mark has to exist before the action
    // whose output it measures.
    std::size_t size = ConsoleLog::Instance().log.size();
    std::string Added() const { return ConsoleLog::Instance().log.substr(size); }
};

TEST(ConsoleCommandsRepository, ReplacingKeepsThePlaceAndSearchIsAnExactPrefix) {
    auto& repo = ConsoleCommandsRepository::Instance();
    EXPECT_EQ(&repo, &ConsoleCommandsRepository::Instance());
    repo.RegisterCommand("rq.spawn", Reply("first"));
    repo.RegisterCommand("rq.sp", Reply("short"));
    repo.RegisterCommand("rq.Spawn", Reply("capital"));
    repo.RegisterCommand("rq.spawn", Reply("second"));

    // The second registration of rq.spawn replaced the callback but not the position, so it still
    // comes before rq.sp.
    EXPECT_EQ(repo.SearchCommands("rq."), (Args{"rq.spawn", "rq.sp", "rq.Spawn"}));
    // rq.Spawn drops out because the prefix is compared with regard to case.
    EXPECT_EQ(repo.SearchCommands("rq.sp"), (Args{"rq.spawn", "rq.sp"}));
    EXPECT_EQ(repo.SearchCommands("rq.spawn"), (Args{"rq.spawn"}));
    EXPECT_TRUE(repo.SearchCommands("rq.x").empty());
    // Commands of other tests may be in the table too, so the count has just a lower bound.
    EXPECT_GE(repo.SearchCommands("").size(), 3u);
    EXPECT_TRUE(repo.HasCommand("rq.Spawn"));
    EXPECT_FALSE(repo.HasCommand("rq.SPAWN"));
    EXPECT_EQ(repo.ExecuteCommand("rq.spawn", {}), "second");
    EXPECT_EQ(repo.ExecuteCommand("rq.none", {}), "Command not found");
}

TEST(ConsoleLog, AppendsLinesAndScrollsTwentyPixelsAPiece) {
    auto& log = ConsoleLog::Instance();
    const LogMark mark;
    const int scroll = log.scrollLength;
    log.fresh = false;
    log.Log("a");
    EXPECT_TRUE(log.fresh);
    log.Log("b");
    EXPECT_EQ(mark.Added(), "a\nb\n");
    // The height counts the pieces between line breaks, including the empty one after the closing
    // break. "a" with its break gives 2 pieces, 40 pixels, so two such calls give 80; the two-line
    // message below gives 3 pieces and 60 more, and an absent message 2 pieces and 40.
    EXPECT_EQ(log.scrollLength - scroll, 80);
    log.Log("c\nd");
    EXPECT_EQ(log.scrollLength - scroll, 140);
    log.Log(std::nullopt);
    EXPECT_EQ(mark.Added(), "a\nb\nc\nd\n\n");
    EXPECT_EQ(log.scrollLength - scroll, 180);
}

class SubmitTest : public ::testing::Test {
protected:
    void SetUp() override {
        player_ = std::make_unique<engine::Player>(std::make_shared<engine::ManualClock>());
        auto object = engine::SceneObject::Create("Console");
        gui_ = object->AddComponent<ConsoleGUI>();
        submit_ = object->AddComponent<ConsoleSubmitAction>();
        submit_->consoleGUI = gui_->WeakSelf<ConsoleGUI>();
        player_->Step(0);
    }
    // Activate reads the line from the window's input, so the field is filled first; the result is
    // just the text this one line added.
    std::string Submit(const std::string& line) {
        const LogMark mark;
        gui_->input = line;
        submit_->Activate();
        return mark.Added();
    }
    std::unique_ptr<engine::Player> player_;
    ConsoleGUI* gui_ = nullptr;
    ConsoleSubmitAction* submit_ = nullptr;
};

TEST_F(SubmitTest, SplitsAtEverySpaceAndLogsTheLineAndTheReply) {
    Args seen;
    ConsoleCommandsRepository::Instance().RegisterCommand("sb.echo", [&](const Args& args) {
        seen = args;
        return std::optional<std::string>("n=" + std::to_string(args.size()));
    });
    // Two spaces in a row enclose an empty word, so there are two arguments; the command name is
    // not counted.
    EXPECT_EQ(Submit("sb.echo  word"), "> sb.echo  word\nn=2\n");
    EXPECT_EQ(seen, (Args{"", "word"}));
    EXPECT_EQ(Submit("sb.echo"), "> sb.echo\nn=0\n");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(Submit("sb.echo a "), "> sb.echo a \nn=2\n");
    EXPECT_EQ(seen, (Args{"a", ""}));
}

TEST_F(SubmitTest, UnknownEmptySilentAndFailingCommands) {
    auto& repo = ConsoleCommandsRepository::Instance();
    repo.RegisterCommand("sb.quiet", [](const Args&) { return std::optional<std::string>(); });
    repo.RegisterCommand("sb.fail", [](const Args&) -> std::optional<std::string> { throw std::runtime_error("broken"); });
    EXPECT_EQ(Submit("sb.nothing x"), "> sb.nothing x\nCommand sb.nothing not found\n");
    // An empty line is taken as a command with an empty name, which leaves two spaces in the
    // reply.
    EXPECT_EQ(Submit(""), "> \nCommand  not found\n");
    EXPECT_EQ(Submit("sb.quiet"), "> sb.quiet\n\n");
    // A command that throws is logged to the engine log as an exception entry; the console
    // shows an empty reply.
    testsupport::LogCapture engineLog;
    EXPECT_EQ(Submit("sb.fail"), "> sb.fail\n\n");
    ASSERT_EQ(engineLog.Size(), 1u);
    EXPECT_EQ(engineLog.Entries()[0].type, core::LogType::Exception);
    EXPECT_EQ(engineLog.Entries()[0].message, "broken");
    EXPECT_NE(engineLog.Entries()[0].stack.find("runtime_error"), std::string::npos) << engineLog.Entries()[0].stack;
}

TEST(ConsoleActions, OpenAndCloseSwitchTheirObject) {
    engine::Player player(std::make_shared<engine::ManualClock>());
    auto window = engine::SceneObject::Create("Window");
    window->SetActive(false);
    auto host = engine::SceneObject::Create("Actions");
    auto* open = host->AddComponent<ConsoleOpenAction>();
    auto* close = host->AddComponent<ConsoleCloseAction>();
    open->ConsoleGui = engine::Weak<engine::SceneObject>(window);
    close->ConsoleGui = engine::Weak<engine::SceneObject>(window);
    ConsoleAction* action = open;
    action->Activate();
    EXPECT_TRUE(window->activeSelf());
    action = close;
    action->Activate();
    EXPECT_FALSE(window->activeSelf());
    close->ConsoleGui.reset();
    // Shown again first, so that a close which still reached the window would be noticed.
    window->SetActive(true);
    close->Activate();   // unset: nothing to switch
    EXPECT_TRUE(window->activeSelf());
}

}  // namespace
