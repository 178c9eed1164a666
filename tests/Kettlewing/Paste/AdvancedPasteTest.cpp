/*
 * Checks the clipboard history and its pasting through the fakes of PasteFixture: clipboard,
 * clock, preferences, key sender and running apps. A copy raises a change notice, the controller
 * reads the clipboard a little later, the entry goes to the front of the history, and flush() puts
 * a waiting save on disk, where the tests decode it again. Pasting runs the other way: the picker
 * notes the active window, the chosen form is written to the clipboard, that window is activated
 * and the key is sent, with a toast if the key can't go. make() builds the controller and the
 * fixture holds it in paste, so a reference from make() is dead after paste.reset().
 */
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Paste/PasteTool.h"
#include "KettlewingKit/Paste/PasteAs.h"
#include "PasteFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/stat.h>

namespace fs = std::filesystem;

using AdvancedPasteTest = PasteFixture;

TEST_F(AdvancedPasteTest, recordsACopyWithItsHtmlAppAndTimeButNotWhatWasThereBefore)
{
    // On the clipboard before the controller starts, so it must not appear: the history ends with
    // one item, not two.
    clipboard->copy(QStringLiteral("before"));
    auto& p = make();
    p.start();
    clipboard->copy(QStringLiteral("hello"), QStringLiteral("<b>hello</b>"));
    ASSERT_TRUE(waitFor([&] { return p.history().items.size() == 1; }));
    const auto& item = p.history().items.front();
    EXPECT_EQ(item.text, "hello");
    EXPECT_EQ(item.html, QStringLiteral("<b>hello</b>"));
    EXPECT_EQ(item.app, QStringLiteral("Editor"));
    // Entries hold their time as seconds from a reference date, not as the clock's own value,
    // hence the offset.
    EXPECT_DOUBLE_EQ(item.copied, clock->now() - referenceDateOffset);
    p.flush();
    // The save is not written at once; flush() forces it, and decoding must give back equal items.
    EXPECT_EQ(ClipHistoryFile::decode(fileBytes())->items, p.history().items);
}

TEST_F(AdvancedPasteTest, twoCopiesBeforeTheReadCountAsTheLaterAndARepeatMovesFirstAnew)
{
    auto& p = make();
    p.start();
    // Both copies are made before the event loop runs again, so the read that follows finds just
    // the later text.
    clipboard->copy(QStringLiteral("first"));
    clipboard->copy(QStringLiteral("second"));
    settle();
    EXPECT_EQ(texts(), QStringList{"second"});

    // Copied by value, since the next copies change the list it comes from.
    const QUuid oldId = p.history().items.front().id;
    clipboard->copy(QStringLiteral("other"));
    settle();
    // Moves time on so that the repeat's time differs from the old entry's; otherwise an entry
    // moved with its old time would pass too.
    clock->advance(0.6);
    clipboard->copy(QStringLiteral("second"));
    settle();
    // Two entries and not three: the repeat replaces the old "second" with a new entry, which has
    // a new id and a new time.
    EXPECT_EQ(texts(), (QStringList{"second", "other"}));
    EXPECT_NE(p.history().items.front().id, oldId);
    EXPECT_DOUBLE_EQ(p.history().items.front().copied, clock->now() - referenceDateOffset);
}

TEST_F(AdvancedPasteTest, skipsPrivateBlankPictureAndOversizedCopies)
{
    auto& p = make();
    p.start();
    // Each private type is tried alone, so one that went unrecognised would leave "secret" in the
    // history.
    for (const QString& mark : AdvancedPaste::privateTypes()) {
        clipboard->copy(QStringLiteral("secret"), std::nullopt, {mark});
        settle();
    }
    clipboard->copy(QStringLiteral(" \n\t "));
    settle();
    clipboard->copy(QString(), std::nullopt, {QStringLiteral("image/png")});
    settle();
    // Every x is one byte in UTF-8, so this text is exactly one byte over the largest size kept.
    clipboard->copy(QString(ClipHistory::maxItemBytes + 1, u'x'));
    settle();
    EXPECT_TRUE(p.history().items.empty());
    EXPECT_FALSE(fs::exists(historyFile())) << "nothing changed, nothing saved";

    // Shows that the skipped copies didn't stop the watching; without this, a controller that
    // records nothing would pass.
    clipboard->copy(QStringLiteral("ordinary"));
    settle();
    EXPECT_EQ(texts(), QStringList{"ordinary"});
}

TEST_F(AdvancedPasteTest, aCopyMadeWhilePausedIsNeverRecordedAndStoppedMeansNotWatching)
{
    auto& p = make();
    p.start();
    p.setPaused(true);
    clipboard->copy(QStringLiteral("while paused"));
    settle();
    p.setPaused(false);
    // The clipboard still holds the text copied during the pause, so resuming must not take a late
    // notice for a new copy.
    clipboard->handler(); // another change notice of the same copy
    settle();
    EXPECT_TRUE(p.history().items.empty());

    p.stop();
    EXPECT_FALSE(clipboard->handler) << "stopped: no change is heard";
    clipboard->copy(QStringLiteral("while off"));
    // Started twice on purpose: a second start must do no harm, and what was copied while stopped
    // must not be picked up.
    p.start();
    p.start();
    clipboard->copy(QStringLiteral("on again"));
    settle();
    EXPECT_EQ(texts(), QStringList{"on again"});
}

TEST_F(AdvancedPasteTest, pinAndRemoveSaveOnlyWhenTheySay)
{
    auto& p = make();
    p.start();
    clipboard->copy(QStringLiteral("a"));
    settle();
    p.flush();
    // With the file gone, its being there again shows whether a later call saved.
    fs::remove(historyFile());

    p.togglePin(QUuid::createUuid());
    p.flush();
    EXPECT_FALSE(fs::exists(historyFile())) << "an unknown id changes nothing and saves nothing";
    p.remove(QUuid::createUuid());
    p.flush();
    EXPECT_TRUE(fs::exists(historyFile())) << "remove saves even when nothing went";

    // Now with a known id: the pin has to reach the file, and remove() then takes the entry
    // although it is pinned.
    p.togglePin(p.history().items.front().id);
    p.flush();
    EXPECT_TRUE(ClipHistoryFile::decode(fileBytes())->items.front().pinned);
    p.remove(p.history().items.front().id);
    p.flush();
    EXPECT_TRUE(ClipHistoryFile::decode(fileBytes())->items.empty());
}

TEST_F(AdvancedPasteTest, aLowerLimitTrimsAtTheNextCopyAndIsStoredClamped)
{
    prefs->setInteger(QStringLiteral("paste.limit"), 100);
    auto& p = make();
    p.start();
    // Eighty entries named "0" to "79", newest first, fit the limit of 100 set above.
    ClipHistory seeded(100);
    for (int i = 0; i < 80; ++i)
        seeded.items.push_back(ClipHistory::Item::make(QString::number(i), std::nullopt, std::nullopt, i));
    // As the controller would have read them from its file.
    paste.reset();
    fs::create_directories(folder);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before make() reads it.
    std::ofstream(historyFile(), std::ios::binary) << ClipHistoryFile::encode(seeded).toStdString();
    auto& q = make();
    q.start();
    EXPECT_EQ(q.history().items.size(), 80u);
    q.setLimit(50);
    EXPECT_EQ(q.history().items.size(), 80u) << "nothing goes until the next copy";
    EXPECT_EQ(prefs->integer(QStringLiteral("paste.limit")), 50);
    clipboard->copy(QStringLiteral("new"));
    settle();
    // The copy makes 81 entries and the limit keeps 50: "new" and then "0" to "48". The oldest go,
    // from the back.
    EXPECT_EQ(q.history().items.size(), 50u);
    EXPECT_EQ(texts().front(), "new");
    EXPECT_EQ(texts().back(), "48");
    (void)p;
}

TEST_F(AdvancedPasteTest, loadingTakesTheStoredItemsWithThePreferencesLimitClamped)
{
    fs::create_directories(folder);
    // The file says 100, but the limit comes from the preference in each case below.
    ClipHistory stored(100);
    stored.items = {ClipHistory::Item::make("a", std::nullopt, std::nullopt, 1)};
    std::ofstream(historyFile(), std::ios::binary) << ClipHistoryFile::encode(stored).toStdString();

    // Whole numbers are clamped to 1 to 1000, so -5 gives 1 and 5000 gives 1000. A missing value,
    // a string or a fraction is not clamped or rounded but gives the default of 50.
    const struct {
        QJsonValue pref;
        int limit;
    } cases[] = {{QJsonValue(QJsonValue::Undefined), 50},
                 {0, 1},
                 {-5, 1},
                 {5000, 1000},
                 {"x", 50},
                 {2.5, 50},
                 {25, 25}};
    // Every round loads the same file in a new controller. Even the limit of 1 keeps its single
    // entry.
    for (const auto& c : cases) {
        prefs->setValue(QStringLiteral("paste.limit"), c.pref);
        auto& p = make();
        EXPECT_EQ(p.limit(), c.limit) << c.pref.toVariant().toString().toStdString();
        EXPECT_EQ(p.history().limit, c.limit);
        EXPECT_EQ(p.history().items.size(), 1u);
    }

    // Valid JSON, but its one entry has an id and nothing else, so no entry can be read from it.
    std::ofstream(historyFile(), std::ios::binary) << R"({"items":[{"id":"x"}],"limit":3})";
    EXPECT_TRUE(make().history().items.empty()) << "an unreadable file gives an empty history";
}

TEST_F(AdvancedPasteTest, theHistoryFileIsOwnerOnlyInAnOwnerOnlyFolder)
{
    auto& p = make();
    p.start();
    clipboard->copy(QStringLiteral("private"));
    settle();
    p.flush();
    // The test creates neither the folder nor the file, so both modes are the controller's doing.
    // The mask drops the file type bits and leaves the permissions.
    struct stat st {};
    ASSERT_EQ(::stat(historyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const QJsonObject root = QJsonDocument::fromJson(fileBytes()).object();
    EXPECT_EQ(root.value("limit").toInt(), 50);
    EXPECT_EQ(root.value("items").toArray().size(), 1);
}

TEST_F(AdvancedPasteTest, pastingWritesTheFormAndTypesCtrlVIntoTheWindowThePickerOpenedOver)
{
    auto& p = make();
    p.start();
    // Made directly and never copied, so the history stays empty unless the paste itself gets
    // recorded.
    auto item = ClipHistory::Item::make(QStringLiteral("name: tea\nage: 30"),
                                        QStringLiteral("<p>Hi <b>you</b></p>"), std::nullopt, 1);
    p.showPicker();
    ASSERT_TRUE(p.panel());
    // The count before the paste, so that the check below shows one single write.
    const int writes = clipboard->writes;
    p.paste(item, AdvancedPaste::Form::markdown);
    EXPECT_EQ(clipboard->heldText, "Hi **you**");
    EXPECT_FALSE(clipboard->heldHtml);
    EXPECT_EQ(clipboard->writes, writes + 1);
    EXPECT_FALSE(p.panel()) << "the picker closes";
    // The window that was active when the picker opened. It is brought back before the key is
    // sent, or the key would go elsewhere.
    EXPECT_EQ(activated, std::vector<quint32>{7});
    ASSERT_TRUE(waitFor([&] { return !keys->sent.empty(); }));
    EXPECT_EQ(keys->sent.front(), (Shortcut{9, Shortcut::control}));
    EXPECT_TRUE(toasts.isEmpty());
    // Gives the change notice of the paste's own write time to be handled; checked sooner, an
    // empty history would prove nothing.
    settle();
    EXPECT_TRUE(p.history().items.empty()) << "the paste's own write is not recorded";

    // Only asCopied carries the HTML along. The other forms must clear what an earlier paste left
    // there, which is why the cases run one after another on the same clipboard.
    const struct {
        AdvancedPaste::Form form;
        QString text;
        std::optional<QString> html;
    } forms[] = {
        {AdvancedPaste::Form::asCopied, item.text, item.html},
        {AdvancedPaste::Form::plain, PasteAs::plain(item.text), std::nullopt},
        {AdvancedPaste::Form::json, PasteAs::json(item.text), std::nullopt},
    };
    for (const auto& f : forms) {
        p.paste(item, f.form);
        EXPECT_EQ(clipboard->heldText, f.text);
        EXPECT_EQ(clipboard->heldHtml, f.html);
    }
    auto bare = item;
    bare.html.reset();
    p.paste(bare, AdvancedPaste::Form::markdown);
    EXPECT_EQ(clipboard->heldText, item.text) << "Markdown of an entry without HTML is its text";
}

TEST_F(AdvancedPasteTest, withoutTheWindowOrTheKeysThePasteIsLeftOnTheClipboardWithTheToast)
{
    // Never started: pasting doesn't depend on the clipboard being watched.
    auto& p = make();
    auto item = ClipHistory::Item::make(QStringLiteral("x"), std::nullopt, std::nullopt, 1);
    const QString toast = QStringLiteral("Copied|Press \u2303V to paste.");

    // Another window came in front before the key went out.
    p.showPicker();
    p.paste(item, AdvancedPaste::Form::asCopied);
    // Changed after paste() has returned but before the key goes out, so the active window must be
    // looked at again at the moment of sending.
    activeWindow = 8;
    ASSERT_TRUE(waitFor([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{toast});
    EXPECT_TRUE(keys->sent.empty());
    EXPECT_EQ(clipboard->heldText, "x");

    // Keys can't be sent here at all: the toast at once.
    toasts.clear();
    activeWindow = 7;
    canType = false;
    p.showPicker();
    p.paste(item, AdvancedPaste::Form::asCopied);
    // Checked without waiting: when it is known beforehand that no key can be sent, the toast
    // comes from within paste().
    EXPECT_EQ(toasts, QStringList{toast});

    // No other window was active when the picker opened.
    toasts.clear();
    canType = true;
    // With no window noted there is nothing to type into, so this toast is immediate too.
    activeWindow.reset();
    p.showPicker();
    p.paste(item, AdvancedPaste::Form::asCopied);
    EXPECT_EQ(toasts, QStringList{toast});

    // The key sender refuses.
    toasts.clear();
    activeWindow = 7;
    keys->canSend = false;
    p.showPicker();
    p.paste(item, AdvancedPaste::Form::asCopied);
    // Here the refusal is found out only on trying to send, after paste() has returned, so the
    // toast has to be awaited.
    ASSERT_TRUE(waitFor([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{toast});
}

TEST_F(AdvancedPasteTest, whereTheDesktopAsksFirstTheWindowComesBackAfterItsAnswerAndARefusalLeavesTheToast)
{
    auto& p = make();
    // Makes the fake hold its permission answer until answer() is called, as a desktop that shows
    // a question does.
    keys->asks = true;
    auto item = ClipHistory::Item::make(QStringLiteral("asked"), std::nullopt, std::nullopt, 1);

    p.showPicker();
    p.paste(item, AdvancedPaste::Form::asCopied);
    // The text is on the clipboard before the question is answered, so a refusal loses nothing.
    EXPECT_EQ(clipboard->heldText, "asked");
    EXPECT_TRUE(activated.empty()) << "the desktop's question has the focus until it is answered";
    ASSERT_EQ(keys->waiting.size(), 1u);
    keys->answer(true);
    EXPECT_EQ(activated, std::vector<quint32>{7});
    ASSERT_TRUE(waitFor([&] { return !keys->sent.empty(); }));
    EXPECT_EQ(keys->sent.front(), (Shortcut{9, Shortcut::control}));
    EXPECT_TRUE(toasts.isEmpty());

    activated.clear();
    // Clears the key sent in the first half, so that any key found later comes from the refused
    // paste or the one after it.
    keys->sent.clear();
    p.showPicker();
    p.paste(item, AdvancedPaste::Form::plain);
    keys->answer(false);
    // The window gets the focus back after a refusal too, so the user can paste by hand there.
    EXPECT_EQ(activated, std::vector<quint32>{7});
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Copied|Press \u2303V to paste.")});
    EXPECT_EQ(clipboard->heldText, "asked");
    // The condition never holds, so this just runs the event loop for 50 ms, time enough for a
    // wrongly queued key to show.
    waitFor([] { return false; }, 50);
    EXPECT_TRUE(keys->sent.empty());

    // An answer after the tool is gone touches nothing.
    p.showPicker();
    p.paste(item, AdvancedPaste::Form::asCopied);
    // The question is still open when the controller is destroyed, so its answer must not reach
    // into the deleted object.
    paste.reset();
    keys->answer(true);
    EXPECT_TRUE(keys->sent.empty());
}

TEST_F(AdvancedPasteTest, keysTheDesktopTurnsDownOnlyLaterStillLeaveTheToast)
{
    auto& p = make();
    // The sender takes the key at once but reports only later whether the desktop let it through,
    // so sent and sending both fill before the outcome is known.
    keys->answersLater = true;
    auto item = ClipHistory::Item::make(QStringLiteral("later"), std::nullopt, std::nullopt, 1);
    const QString toast = QStringLiteral("Copied|Press \u2303V to paste.");

    p.showPicker();
    p.paste(item, AdvancedPaste::Form::asCopied);
    ASSERT_TRUE(waitFor([&] { return !keys->sending.empty(); }));
    EXPECT_EQ(keys->sent, std::vector<Shortcut>{(Shortcut{9, Shortcut::control})});
    waitFor([] { return false; }, 50);
    EXPECT_TRUE(toasts.isEmpty()) << "no toast before the desktop's word";
    // The refusal arrives long after paste() returned, and the toast follows from the report
    // itself, without a wait.
    keys->answerSending(false);
    EXPECT_EQ(toasts, QStringList{toast});
    EXPECT_EQ(clipboard->heldText, "later");

    toasts.clear();
    p.showPicker();
    p.paste(item, AdvancedPaste::Form::asCopied);
    ASSERT_TRUE(waitFor([&] { return !keys->sending.empty(); }));
    keys->answerSending(true);
    EXPECT_TRUE(toasts.isEmpty()) << "keys taken need no toast";

    // A word after the tool is gone touches nothing.
    p.showPicker();
    p.paste(item, AdvancedPaste::Form::asCopied);
    ASSERT_TRUE(waitFor([&] { return !keys->sending.empty(); }));
    paste.reset();
    keys->answerSending(false);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(AdvancedPasteTest, theRunEntryTogglesThePickerAndStopClosesIt)
{
    auto& p = make();
    p.start();
    p.showPicker();
    ASSERT_TRUE(p.panel());
    // The same call closes an open picker, and does so without choosing an entry: no write and no
    // key.
    p.showPicker();
    EXPECT_FALSE(p.panel());
    EXPECT_TRUE(keys->sent.empty());
    EXPECT_EQ(clipboard->writes, 0) << "closing pastes nothing";
    p.showPicker();
    // An open picker must not outlive the watching, as it could otherwise paste for a tool that is
    // off.
    p.stop();
    EXPECT_FALSE(p.panel());
    EXPECT_FALSE(p.isWatching());
}

TEST_F(AdvancedPasteTest, aReadStillWaitingWhenTheToolStopsOrPausesRecordsNothing)
{
    // The fake now keeps each read open until answerReads(), as a slow clipboard owner would.
    clipboard->deferReads = true;
    auto& p = make();
    p.start();
    clipboard->copy(QStringLiteral("slow owner"));
    ASSERT_TRUE(waitFor([&] { return !clipboard->pendingReads.empty(); }));
    EXPECT_TRUE(p.readPending());
    // Stopped between asking and answer: the text that arrives afterwards belongs to no running
    // watch and is dropped.
    p.stop();
    clipboard->answerReads();
    EXPECT_TRUE(p.history().items.empty());

    p.start();
    clipboard->copy(QStringLiteral("paused meanwhile"));
    ASSERT_TRUE(waitFor([&] { return !clipboard->pendingReads.empty(); }));
    // The same gap, closed by a pause. The controller is still running, so the pause has to be
    // checked when the answer arrives, not just when the read is asked for.
    p.setPaused(true);
    clipboard->answerReads();
    EXPECT_TRUE(p.history().items.empty());

    p.setPaused(false);
    clipboard->copy(QStringLiteral("answered"));
    ASSERT_TRUE(waitFor([&] { return !clipboard->pendingReads.empty(); }));
    clipboard->answerReads();
    EXPECT_FALSE(p.readPending());
    // The two dropped texts don't come back once reading works again.
    EXPECT_EQ(texts(), QStringList{"answered"});
}

// One bad entry or a file cut short costs only what is damaged: the entries that read are kept,
// pinned ones included, the file as it was is kept aside before anything is written over it, and
// the user hears of it once.
TEST_F(AdvancedPasteTest, aDamagedHistoryFileIsKeptAsideAndTheEntriesThatReadStay)
{
    ClipHistory stored(50);
    stored.items = {ClipHistory::Item::make("pinned", std::nullopt, std::nullopt, 1),
                    ClipHistory::Item::make("bad", std::nullopt, std::nullopt, 2),
                    ClipHistory::Item::make("plain", std::nullopt, std::nullopt, 3)};
    stored.items[0].pinned = true;
    // Damages one field of the middle entry and leaves the JSON valid: "copied" becomes a string
    // where a number belongs.
    QJsonObject root = QJsonDocument::fromJson(ClipHistoryFile::encode(stored)).object();
    QJsonArray items = root.value("items").toArray();
    QJsonObject bad = items.at(1).toObject();
    bad.insert("copied", "yesterday");
    items.replace(1, bad);
    root.insert("items", items);
    const QByteArray wrongTyped = QJsonDocument(root).toJson(QJsonDocument::Compact);
    const QByteArray whole = ClipHistoryFile::encode(stored);
    // Ends just before the third entry's text, so the JSON breaks off inside that entry. Here
    // "bad" is whole and stays, unlike in the other case.
    const QByteArray cutShort = whole.left(whole.indexOf("\"plain\""));

    const struct {
        const char* why;
        QByteArray bytes;
        QStringList kept;
    } cases[] = {{"a wrong-typed field", wrongTyped, {"pinned", "plain"}},
                 {"cut short", cutShort, {"pinned", "bad"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Starts each case with an empty folder, so that neither the history nor the file set
        // aside comes from the case before.
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(historyFile(), std::ios::binary) << c.bytes.toStdString();
        toasts.clear();
        notices.clear();
        auto& p = make();
        EXPECT_EQ(texts(), c.kept);
        EXPECT_TRUE(p.history().items.front().pinned);
        const fs::path aside = historyFile().native() + ".damaged-1800000000";
        std::ifstream in(aside, std::ios::binary);
        // Compared byte for byte: the file set aside is the damaged one itself, not a version
        // written anew from the entries that read.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes.toStdString());
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.front(),
                  QStringLiteral("Clipboard History|The clipboard history file couldn't be read "
                                 "in full. The 2 entries that could be read were kept, and "
                                 "the file as it was is kept as "
                                 "clipboard-history.json.damaged-1800000000."));

        p.start();
        clipboard->copy(QStringLiteral("new"));
        settle();
        p.flush();
        // The new copy and the two kept entries. With fewer, the save would have dropped what was
        // rescued.
        EXPECT_EQ(ClipHistoryFile::decode(fileBytes())->items.size(), 3u) << "the kept entries are saved";
        EXPECT_TRUE(fs::exists(aside)) << "the next copy doesn't write over the damaged file";
        paste->flush();
        paste.reset();
        // A new controller reads the file just written, which is whole, so the notice count stays
        // at one.
        EXPECT_EQ(texts(make().history().items), (QStringList{"new", c.kept[0], c.kept[1]}));
        EXPECT_EQ(notices.size(), 1) << "said once";
    }
}

// What was kept of a damaged file is on disk before anything else happens: quitting at once (or
// with the tool off, when only its settings page made the controller) loses none of it.
TEST_F(AdvancedPasteTest, theEntriesKeptOfADamagedFileAreSavedAtOnce)
{
    ClipHistory stored(50);
    stored.items = {ClipHistory::Item::make("kept", std::nullopt, std::nullopt, 1),
                    ClipHistory::Item::make("cut", std::nullopt, std::nullopt, 2)};
    const QByteArray whole = ClipHistoryFile::encode(stored);
    fs::create_directories(folder);
    // The cut falls inside the second entry, so only "kept" can be read.
    std::ofstream(historyFile(), std::ios::binary) << whole.left(whole.indexOf("\"cut\"")).toStdString();
    // Never started and nothing copied, so the only reason to save is the rescue itself.
    make();
    paste->flush();
    paste.reset();
    const auto saved = ClipHistoryFile::decode(fileBytes());
    ASSERT_TRUE(saved) << "no history file was written";
    // Equal as whole items, so the id and the time survive as well as the text.
    EXPECT_EQ(saved->items, std::vector<ClipHistory::Item>{stored.items[0]});

    notices.clear();
    make();
    // The file now holds only sound entries, so this load gives no notice.
    EXPECT_EQ(texts(), QStringList{"kept"}) << "the next start shows what was kept";
    EXPECT_TRUE(notices.isEmpty());
}

// A file larger than the app ever writes keeps its entries up to that size, in order, and is set
// aside as a damaged one is.
TEST_F(AdvancedPasteTest, aFileOverTheBoundKeepsTheEntriesBeforeIt)
{
    ClipHistory stored(50);
    for (const char* t : {"one", "two", "three", "four", "five"})
        stored.items.push_back(ClipHistory::Item::make(t, std::nullopt, std::nullopt, 1));
    // The pinned entry is not the first, so its place in the list shows that the order is kept.
    stored.items[1].pinned = true;
    const QByteArray whole = ClipHistoryFile::encode(stored);
    fs::create_directories(folder);
    std::ofstream(historyFile(), std::ios::binary) << whole.toStdString();
    // The file on disk is sound; only the bound cuts it. It falls just before the text of the
    // fourth entry, leaving three complete ones. It is set before make(), which does the loading.
    historyBound = std::uintmax_t(whole.indexOf("\"four\""));
    auto& p = make();
    EXPECT_EQ(texts(), (QStringList{"one", "two", "three"}));
    EXPECT_TRUE(p.history().items[1].pinned);
    const fs::path aside = historyFile().native() + ".damaged-1800000000";
    std::ifstream in(aside, std::ios::binary);
    // The file set aside holds all five entries, including the two beyond the bound.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), whole.toStdString());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.front().contains("The 3 entries that could be read were kept"))
        << notices.front().toStdString();
    p.flush();
    EXPECT_EQ(texts(ClipHistoryFile::decode(fileBytes())->items), (QStringList{"one", "two", "three"}));

    // A file within the bound reads whole, as the app wrote it.
    paste.reset();
    // The bound equals the file's size exactly, and such a file still counts as within it.
    historyBound = std::uintmax_t(fileBytes().size());
    notices.clear();
    make();
    EXPECT_EQ(texts(), (QStringList{"one", "two", "three"}));
    EXPECT_TRUE(notices.isEmpty());
}

// The copy is the application's that holds the clipboard, not the one in front: a process with a
// window gives its app, a class without a process the app with a window of that class, a process
// without a window (a command-line tool) none, and our own copy our name.
TEST_F(AdvancedPasteTest, aCopyIsRecordedAsMadeByTheAppThatHoldsTheClipboard)
{
    // A different app is in front throughout; its name must not turn up in any case.
    apps->front = QStringLiteral("org.example.Front");
    apps->apps << RunningApp{QStringLiteral("org.example.Viewer"), QStringLiteral("Viewer"), 77};
    DesktopWindow viewer;
    viewer.id = 8;
    viewer.pid = 77;
    viewer.appID = QStringLiteral("org.example.Viewer");
    apps->desktopWindows << viewer;
    auto& p = make();
    p.start();
    // A pid of 0 stands for no known process, and only then does the class decide. So 77 and the
    // Viewer class both give Viewer, while 999 has no window and gives no app, with or without a
    // class.
    const struct {
        qint64 pid;
        const char* cls;
        std::optional<QString> app;
    } cases[] = {
        {4242, "", QStringLiteral("Editor")},
        {77, "", QStringLiteral("Viewer")},
        {0, "org.example.Viewer", QStringLiteral("Viewer")},
        {999, "", std::nullopt},
        {0, "", std::nullopt},
        {999, "xclip", std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        clipboard->copierPid = c.pid;
        clipboard->copierClass = QString::fromLatin1(c.cls);
        // A new text for each case puts a new entry at the front; a repeated one could hide a copy
        // that was not recorded.
        const QString text = QStringLiteral("copy %1").arg(++n);
        clipboard->copy(text);
        settle();
        ASSERT_EQ(texts().value(0), text);
        EXPECT_EQ(p.history().items.front().app, c.app) << c.pid << " " << c.cls;
    }
    // Written by the app itself but not by a paste, so it is recorded, unlike the paste's own
    // write.
    clipboard->setText(QStringLiteral("our own"));
    settle();
    ASSERT_EQ(texts().value(0), QStringLiteral("our own"));
    EXPECT_EQ(p.history().items.front().app, QCoreApplication::applicationName());
}

// Anything but a regular file of its own (a FIFO, a link) is never opened to be read: the start
// goes on, and the thing is moved aside rather than written through.
TEST_F(AdvancedPasteTest, aFifoOrALinkAtTheHistoryPathIsNeverReadNorWrittenThrough)
{
    fs::create_directories(folder);
    // Outside the history folder and a valid history, so following the link would show as "not
    // ours" in the list.
    const fs::path elsewhere = folder.parent_path() / "elsewhere.json";
    ClipHistory other(50);
    other.items = {ClipHistory::Item::make("not ours", std::nullopt, std::nullopt, 1)};
    std::ofstream(elsewhere, std::ios::binary) << ClipHistoryFile::encode(other).toStdString();
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link");
        // Removing a link takes the link and not its target, so elsewhere.json stays for the check
        // at the end.
        fs::remove(historyFile());
        fs::remove(historyFile().native() + ".damaged-1800000000");
        // Opening a FIFO for reading waits until a writer comes, and here none does: a controller
        // that opened it plainly would hang in make().
        if (fifo)
            ASSERT_EQ(::mkfifo(historyFile().c_str(), 0600), 0);
        else
            fs::create_symlink(elsewhere, historyFile());
        notices.clear();
        auto& p = make();
        EXPECT_TRUE(p.history().items.empty());
        EXPECT_EQ(notices.size(), 1);
        p.start();
        clipboard->copy(QStringLiteral("mine"));
        settle();
        p.flush();
        // The path now leads to a regular file with the new copy. Had the link been written
        // through, the text would have landed in elsewhere.json.
        EXPECT_EQ(texts(ClipHistoryFile::decode(fileBytes())->items), QStringList{"mine"});
        EXPECT_EQ(ClipHistoryFile::decode(QByteArray::fromStdString([&] {
                      std::ifstream in(elsewhere, std::ios::binary);
                      return std::string(std::istreambuf_iterator<char>(in), {});
                  }()))
                      ->items,
                  other.items)
            << "the link's target is left as it was";
    }
}

#include "Platform/Fake/FakeRunningApps.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace {
// A bar along the bottom that only the window system knows of (i3bar): the picker opened by a
// pointer over it stays above it.
TEST_F(AdvancedPasteTest, thePickerOpensAboveABarAtTheBottom)
{
    auto windows = std::make_shared<FakeRunningApps>();
    windows->reservedBottom = 120;
    Platform::install<RunningApps>(windows);
    // A destructor puts the platform back even when an ASSERT leaves the test early, so later
    // tests don't see the bar.
    struct Uninstall {
        ~Uninstall() { Platform::install<RunningApps>(nullptr); }
    } uninstall;
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect whole = screen->geometry();
    // Ten pixels above the bottom edge and so inside the 120 the bar takes: on a screen 768 high
    // the pointer is at 757, and the picker must end at 647 or higher.
    QCursor::setPos(whole.center().x(), whole.bottom() - 10);
    auto& p = make();
    p.showPicker();
    ASSERT_TRUE(p.panel());
    EXPECT_LE(p.panel()->geometry().bottom(), whole.bottom() - 120);
    // Moving clear of the bar must not push the picker off the top of the screen.
    EXPECT_GE(p.panel()->geometry().top(), whole.top());
    p.closePicker();
}
} // namespace

TEST(AdvancedPasteRegistration, doesWithoutTheTypingGrantOnlyWhereTheDesktopAsksBeforeKeysGo)
{
    Platform::reset();
    auto keys = std::make_shared<FakeShortcutRemapper>();
    Platform::install<ShortcutRemapper>(keys);
    ToolRegistry table;
    registerAdvancedPaste(table);
    const auto& doesWithout = table[ToolID::advancedPaste].doesWithout;
    ASSERT_TRUE(doesWithout);
    EXPECT_FALSE(doesWithout(Permission::accessibility)) << "X11 and sway: the grant counts";
    // Changed after the registration: the function asks the key sender at every call, so an answer
    // stored while registering would fail here.
    keys->asks = true;
    EXPECT_TRUE(doesWithout(Permission::accessibility)) << "GNOME and KDE: the desktop's own question";
    // Only the typing permission can be done without; the desktop's question about keys says
    // nothing about other permissions.
    EXPECT_FALSE(doesWithout(Permission::screenRecording));
    Platform::reset();
}
