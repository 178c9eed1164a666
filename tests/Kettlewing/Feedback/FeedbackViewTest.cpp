/*
 * Drives the feedback form as a user would, through its fields, toggles and buttons, and checks
 * the payload it builds, the preview and the page shown after a send. With no endpoint set, the
 * sender saves the report to the outbox inside the click, so the done view can be checked without
 * waiting. A fixed clock and system snapshot make the payload predictable. The last two tests open
 * the form through `Scenes`, to check what a reused window keeps and how its height follows the
 * page.
 */
#include "Kettlewing/Feedback/FeedbackView.h"

#include "Kettlewing/Shell/Scenes.h"
#include "Kettlewing/Shell/Updates.h"
#include "KettlewingKit/Feedback/CrashReport.h"
#include "KettlewingKit/Feedback/Outbox.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeCoredumpJournal.h"
#include "Platform/Fake/FakeSystemSnapshot.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/LazyHttpClient.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Platform.h"
#include "tests/Kettlewing/Feedback/LoopbackServer.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <gtest/gtest.h>

namespace {
namespace fs = std::filesystem;
// Seconds since the epoch; the payload test expects this very second in `createdAt`.
constexpr double now = 1797429909;

FeedbackPayload::Diagnostics someDiagnostics()
{
    // The crash is left empty, since the view itself adds the one it found.
    return {{"awake"}, {"accessibility=granted"}, "awake.keepDisplayOn=true", std::nullopt};
}

class FeedbackViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::install<Defaults>(m_defaults);
        Platform::install<FileOperations>(std::make_shared<LinuxFileOperations>());
        // The real network engine, from beside the test as beside the program.
        Platform::install<HttpClient>(std::make_shared<LazyHttpClient>());
        Platform::install<Clock>(std::make_shared<FakeClock>(now));
        Platform::install<SystemSnapshot>(std::make_shared<FakeSystemSnapshot>(
            SystemFacts{"12", "Box", 8LL << 30, "en_US", {"en-US"}, "Debian"}));
        FeedbackSender::setOutbox(m_outbox);
        FeedbackSender::setEndpointOverride(std::nullopt);
        // A crash report written by one test would otherwise be offered in the next.
        fs::remove_all(Diagnostics::crashFolder());
    }
    void TearDown() override
    {
        // The content function is static in Scenes and would outlast the test.
        Scenes::setFeedbackContent({});
        // Deferred deletes run before the reset, so those widgets end while the platform is still
        // installed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Platform::reset();
    }

    void writeCrash()
    {
        fs::create_directories(Diagnostics::crashFolder());
        const fs::path file = Diagnostics::crashFolder() / "Kettlewing-2026-12-15-100000.ips";
        // Two JSON documents, a header line and then the body; the exception the view reports is
        // the body's `indicator`.
        std::ofstream(file) << R"({"app_version":"1.0"})"
                               "\n"
                               R"({"termination":{"indicator":"Aborted"}})";
        // One hour before `now`. The file's name carries the day before, so the toggle's text
        // shows that its date comes from the file time. `last_write_time` takes the file clock,
        // hence the conversion.
        fs::last_write_time(file, std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(
                                      std::chrono::seconds(qint64(now) - 3600))));
    }

    std::unique_ptr<FeedbackView> view(FeedbackKind kind)
    {
        auto v = std::make_unique<FeedbackView>(kind, [] { return someDiagnostics(); });
        v->show();
        return v;
    }

    static void fill(FeedbackView& v, const QString& title, const QString& details)
    {
        // Setting the text through the widgets fires their change signals, which the Send button
        // and an open preview follow.
        v.titleField()->setText(title);
        v.detailsEditor()->setPlainText(details);
    }

    std::shared_ptr<MemoryDefaults> m_defaults = std::make_shared<MemoryDefaults>();
    fs::path m_outbox = fs::path(TestEnvironment::freshFolder("outbox")) / "outbox";
};
} // namespace

TEST_F(FeedbackViewTest, sendNeedsATitleAndFiveCharactersOfDetails)
{
    struct Case {
        const char* title;
        const char* details;
        bool enabled;
    };
    auto v = view(FeedbackKind::bug);
    // Both texts count without the space around them: `Hell` between newlines has four characters
    // and is too short. Characters are counted as a reader sees them: four accented letters and an
    // e with a combining accent are six code units but five characters, which is enough; four such
    // pairs are eight units but only four characters.
    for (const Case& c :
         {Case{"", "Hello", false}, Case{"   ", "Hello", false}, Case{"\t", "Hello", false},
          Case{"a", "Hell", false}, Case{"a", "\n\nHell\n\n", false}, Case{"a", "Hello", true},
          Case{"a", "  Hello  ", true}, Case{"a", "\u00E9\u00E9\u00E9\u00E9e\u0301", true},
          Case{"a", "e\u0301e\u0301e\u0301e\u0301", false}}) {
        fill(*v, QString::fromUtf8(c.title), QString::fromUtf8(c.details));
        EXPECT_EQ(v->sendButton()->isEnabled(), c.enabled) << c.title << "|" << c.details;
    }
}

TEST_F(FeedbackViewTest, thePayloadTrimsCutsAndNamesTheArea)
{
    auto v = view(FeedbackKind::bug);
    // Trimming comes before cutting. The details start with four characters of white space; cut to
    // 20000 first and trimmed after, only 19996 would be left.
    fill(*v, QString(250, 'x') + "  ", "\n\n  " + QString(20005, 'd') + "\n");
    v->emailField()->setText("  me@example.org\t");
    auto p = v->payload();
    EXPECT_EQ(p.title, QString(200, 'x'));
    EXPECT_EQ(p.description, QString(20000, 'd'));
    EXPECT_EQ(p.email, "me@example.org");
    EXPECT_EQ(m_defaults->text("feedbackEmail"), "  me@example.org\t") << "kept for the next window";
    EXPECT_EQ(p.area, std::nullopt);
    EXPECT_EQ(p.createdAt, "2026-12-16T14:05:09Z");
    EXPECT_EQ(p.app.name, "Kettlewing");
    EXPECT_EQ(p.system->macos, "12.0.0");

    // An address of spaces alone trims to nothing and is left out, not sent as an empty text.
    v->emailField()->setText("   ");
    v->areaPicker()->setCurrentIndex(v->areaPicker()->findData("menu"));
    p = v->payload();
    EXPECT_EQ(p.email, std::nullopt);
    EXPECT_EQ(p.area, "menu");
    EXPECT_EQ(v->areaPicker()->findData("new-tool"), -1) << "only a feature request offers a new tool";

    auto feature = view(FeedbackKind::feature);
    feature->areaPicker()->setCurrentIndex(feature->areaPicker()->findData("new-tool"));
    EXPECT_EQ(feature->payload().area, "new-tool");
}

TEST_F(FeedbackViewTest, theCrashTravelsOnlyInsideTheDiagnosticsOfABugReport)
{
    writeCrash();
    auto bug = view(FeedbackKind::bug);
    ASSERT_TRUE(bug->crash());
    EXPECT_FALSE(bug->crashToggle()->isHidden());
    EXPECT_EQ(bug->crashToggle()->text(), "Include the most recent Kettlewing crash (2026-12-16)");
    auto p = bug->payload();
    ASSERT_TRUE(p.diagnostics);
    EXPECT_EQ(p.diagnostics->crash->exception, "Aborted");
    EXPECT_EQ(p.diagnostics->toolsOn, QStringList{"awake"});

    bug->crashToggle()->setChecked(false);
    EXPECT_FALSE(bug->payload().diagnostics->crash);
    bug->crashToggle()->setChecked(true);
    // Turning the system details off drops the diagnostics too, and with them the crash, though
    // its own toggle is still on.
    bug->systemToggle()->setChecked(false);
    p = bug->payload();
    EXPECT_FALSE(p.system);
    EXPECT_FALSE(p.diagnostics);

    // The crash file is still there; the kind of report alone keeps it out.
    auto feature = view(FeedbackKind::feature);
    EXPECT_TRUE(feature->crashToggle()->isHidden());
    EXPECT_FALSE(feature->payload().diagnostics->crash);
}

TEST_F(FeedbackViewTest, aNewerCoreDumpFromTheJournalIsOfferedInsteadOfAnOlderReport)
{
    writeCrash();
    auto journal = std::make_shared<FakeCoredumpJournal>();
    // The first dump is a minute old and the file an hour, so the dump wins; the second, fifteen
    // days old, does not. Of the trace line the library and the function are kept, the address and
    // the offset are not.
    journal->entries = {{4242, "SIGBUS", 7, now - 60, "Stack trace of thread 1:\n#0  0x1 f (lib.so + 0x2)\n"},
                        {4243, "SIGILL", 4, now - 15 * 86400, ""}};
    Platform::install<CoredumpJournal>(journal);
    auto bug = view(FeedbackKind::bug);
    ASSERT_TRUE(bug->crash());
    EXPECT_EQ(bug->crash()->exception, "SIGBUS");
    EXPECT_EQ(bug->crash()->frames, QStringList{"lib.so  f"});
}

TEST_F(FeedbackViewTest, thePreviewShowsWhatIsSent)
{
    auto v = view(FeedbackKind::bug);
    fill(*v, "Title", "Details here");
    EXPECT_TRUE(v->preview()->isHidden());
    v->previewToggle()->setChecked(true);
    EXPECT_FALSE(v->preview()->isHidden());
    const QString shown = v->preview()->toPlainText();
    EXPECT_TRUE(shown.contains("\n    \"app\": {")) << shown.toStdString();
    // The preview is the payload with indentation: parsed and written compactly again, it must
    // give the same bytes as `encode`.
    EXPECT_EQ(QJsonDocument::fromJson(shown.toUtf8()).toJson(QJsonDocument::Compact), v->payload().encode());
    v->titleField()->setText("Changed");
    EXPECT_TRUE(v->preview()->toPlainText().contains("\"title\": \"Changed\""));
}

TEST_F(FeedbackViewTest, withoutAnEndpointTheReportIsSavedAndCounted)
{
    auto v = view(FeedbackKind::bug);
    EXPECT_TRUE(v->waitingLabel()->isHidden());
    fill(*v, "Title", "Details here");
    const QString id = v->reportId();
    v->areaPicker()->setCurrentIndex(v->areaPicker()->findData("menu"));
    v->emailField()->setText("me@example.org");
    v->sendButton()->click();
    EXPECT_TRUE(v->isDone());
    EXPECT_EQ(v->result(),
              "Saved. Feedback isn't connected to the website yet. It will be sent automatically later.");
    EXPECT_EQ(FeedbackSender::queuedCount(), 1);
    // The saved report names the version the project was built as.
    int reports = 0;
    for (const auto& file : fs::directory_iterator(m_outbox)) {
        ++reports;
        const auto bytes = Outbox::read(file.path());
        ASSERT_TRUE(bytes);
        const QJsonObject app = QJsonDocument::fromJson(*bytes).object().value("app").toObject();
        EXPECT_EQ(app.value("version").toString(), KW_PROJECT_VERSION);
        EXPECT_EQ(app.value("name").toString(), "Kettlewing");
    }
    // On an empty folder the checks in the loop would not run at all; the count rules that out.
    EXPECT_EQ(reports, 1);

    v->anotherButton()->click();
    EXPECT_FALSE(v->isDone());
    // A file in the outbox is named by its id, so keeping the old one would make the next report
    // replace the one still waiting.
    EXPECT_NE(v->reportId(), id);
    // What belongs to one report is cleared; the area and the address below stay for the next.
    EXPECT_EQ(v->titleField()->text(), "");
    EXPECT_EQ(v->detailsEditor()->toPlainText(), "");
    EXPECT_EQ(v->areaPicker()->currentData().toString(), "menu");
    EXPECT_EQ(v->emailField()->text(), "me@example.org");
    EXPECT_FALSE(v->waitingLabel()->isHidden());
    EXPECT_EQ(v->waitingLabel()->text(), "1 report(s) waiting to send");
}

TEST_F(FeedbackViewTest, returnSendsFromAFieldButMakesANewLineInTheDetails)
{
    auto v = view(FeedbackKind::bug);
    fill(*v, "Title", "Details here");
    // A default button that took Return everywhere would send a half-written report here.
    QTest::keyClick(v->detailsEditor(), Qt::Key_Return);
    EXPECT_FALSE(v->isDone());
    EXPECT_TRUE(v->detailsEditor()->toPlainText().contains(QLatin1Char('\n')))
        << "Return in the details is a new line";
    QTest::keyClick(v->titleField(), Qt::Key_Return);
    EXPECT_TRUE(v->isDone()) << "Return in the title did not send";
    EXPECT_EQ(FeedbackSender::queuedCount(), 1);
    // The done view's own default button answers Return there; nothing is sent twice.
    QTest::keyClick(v.get(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(FeedbackSender::queuedCount(), 1);
}

TEST_F(FeedbackViewTest, aRejectionKeepsTheFormInRed)
{
    LoopbackServer server([](const auto&) { return LoopbackServer::Reply{422, ""}; });
    ASSERT_TRUE(server.listen());
    m_defaults->setText("FeedbackURL", QStringLiteral("http://127.0.0.1:%1/").arg(server.port()));
    auto v = view(FeedbackKind::bug);
    fill(*v, "Title", "Details here");
    const QString id = v->reportId();
    v->sendButton()->click();
    // With a server the answer comes later, so the click returns with the send still under way;
    // the disabled button keeps a second click from posting the report twice.
    EXPECT_EQ(v->sendButton()->text(), QStringLiteral("Sending\u2026"));
    EXPECT_FALSE(v->sendButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return v->result().has_value(); }));
    EXPECT_FALSE(v->isDone());
    EXPECT_TRUE(v->resultIsError());
    EXPECT_EQ(v->resultLabel()->text(), "The website rejected the report (HTTP 422).");
    EXPECT_FALSE(v->resultLabel()->isHidden());
    EXPECT_EQ(v->sendButton()->text(), "Send");
    // The id stays, so a second try is the same report and not a new one.
    EXPECT_EQ(v->reportId(), id);
    EXPECT_EQ(FeedbackSender::queuedCount(), 0);
}

TEST_F(FeedbackViewTest, aWindowShownAgainAfterACloseStartsOverButKeepsTheEmail)
{
    Scenes::setFeedbackContent([](FeedbackKind kind) -> QWidget* {
        return new FeedbackView(kind, [] { return someDiagnostics(); });
    });
    Updates updates(Updates::Settings{});
    Scenes scenes(updates);
    QWidget* window = scenes.openFeedback(FeedbackKind::feature);
    auto* v = window->findChild<FeedbackView*>();
    ASSERT_NE(v, nullptr);
    fill(*v, "Title", "Details here");
    v->emailField()->setText("me@example.org");
    v->systemToggle()->setChecked(false);
    v->sendButton()->click();
    ASSERT_TRUE(v->isDone());
    const QString id = v->reportId();
    window->close();

    // The closed window is shown again, not made anew, so `v` stays valid and the view has to
    // reset itself.
    EXPECT_EQ(scenes.openFeedback(FeedbackKind::feature), window);
    EXPECT_FALSE(v->isDone());
    EXPECT_EQ(v->titleField()->text(), "");
    EXPECT_TRUE(v->systemToggle()->isChecked());
    EXPECT_EQ(v->emailField()->text(), "me@example.org");
    EXPECT_NE(v->reportId(), id);
}

TEST_F(FeedbackViewTest, theWindowIsAsTallAsThePageItShows)
{
    Scenes::setFeedbackContent([](FeedbackKind kind) -> QWidget* {
        return new FeedbackView(kind, [] { return someDiagnostics(); });
    });
    Updates updates(Updates::Settings{});
    Scenes scenes(updates);
    QWidget* window = scenes.openFeedback(FeedbackKind::bug);
    auto* v = window->findChild<FeedbackView*>();
    ASSERT_NE(v, nullptr);
    // One round of events may post more, such as a resize after a layout request, so a few rounds
    // are run before the height is read.
    auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    fill(*v, "Title", "Details here");
    settle();
    const int form = window->height();
    v->previewToggle()->setChecked(true);
    settle();
    ASSERT_GT(window->height(), form) << "what is sent shows below the form";
    v->sendButton()->click();
    ASSERT_TRUE(v->isDone());
    settle();
    EXPECT_LT(window->height(), form) << "the done view keeps no room of the longer form";
    v->anotherButton()->click();
    settle();
    // Heights are whole numbers, so this asks for at least `form`; a taller window passes too.
    EXPECT_GT(window->height(), form - 1) << "the form gets its room back";
    window->close();
}
