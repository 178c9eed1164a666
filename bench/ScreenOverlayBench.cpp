// The steps inside the app between a hot key and an overlay, for finding where time goes; what
// a user sees (hot key to the first changed pixel, from outside the app) is desktop-bench's.
// Hot key to overlay shown, on a private 1920 × 1080 Xvfb: an XTest press of each screen
// tool's suggested key, through the registry's hot key and the tool's run entry, to the first
// frame of the overlay's view painted and handed to the server (the still of the screen
// taken on the way). Median of several presses per tool, with the steps in between; then the
// still alone, which the whole-process figures of `import -window root` and
// `ffmpeg -f x11grab -frames:v 1` compare with.
// Usage: screen-overlay-bench [presses]
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Screen/Overlay.h"
#include "Kettlewing/Screen/OverlayWindow.h"
#include "Kettlewing/Screen/ScreenToolEntries.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/GlobalHotKeys.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/XcbScreenGrab.h"
#include "Platform/Platform.h"
#include "tests/Platform/Keys/XTestClient.h"
#include "tests/Platform/Screen/ScreenDisplay.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    // Sleeps between events (a tick wakes it to look again): a busy wait would take a core
    // from the server and the capture being measured.
    QTimer tick;
    tick.start(2);
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Notes when a widget's first paint has finished; the flush to the server follows in the
// same repaint, before the queued call runs.
class FirstPaint : public QObject {
public:
    std::optional<Clock::time_point> at;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !at && !queued) {
            queued = true;
            QMetaObject::invokeMethod(
                this, [this] { at = Clock::now(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool queued = false;
};

struct Steps {
    std::vector<double> toRun, toOpened, toShown;
};

// A busy desktop to freeze: a few coloured windows and one of text, of another client.
void furnish(ScreenDisplay& screen)
{
    screen.colourWindow(QRect(0, 0, 1920, 1080), QColor(60, 90, 140));
    screen.colourWindow(QRect(100, 80, 800, 500), QColor(230, 230, 230));
    screen.colourWindow(QRect(1000, 300, 700, 600), QColor(40, 40, 40));
    QImage text(600, 200, QImage::Format_RGB32);
    text.fill(Qt::white);
    QPainter p(&text);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(26);
    p.setFont(font);
    p.drawText(QPoint(20, 60), QStringLiteral("Kettlewing reads the text"));
    p.drawText(QPoint(20, 130), QStringLiteral("of a boxed region 0123456789"));
    p.end();
    screen.pictureWindow(QRect(400, 300, 600, 200), text);
}

} // namespace

int main(int argc, char** argv)
{
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    ScreenDisplay screen(QSize(1920, 1080));
    if (!screen.start()) {
        std::printf("no Xvfb: %s\n", screen.error().constData());
        return 1;
    }
    qputenv("DISPLAY", screen.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    furnish(screen);

    Platform::installLinuxBackends();
    Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
    auto permissions = std::make_shared<FakePermissionProbe>();
    for (Permission p : allPermissions)
        permissions->granted[p] = true;
    Platform::install<PermissionProbe>(permissions);
    PermissionGate::setProbe({[](Permission) { return true; }, [](Permission) { return true; }});

    ToolRegistry table;
    registerColorPicker(table);
    registerTextExtractor(table);
    registerScreenRuler(table);
    std::optional<Clock::time_point> ran;
    struct Tool {
        ToolID id;
        const char* name;
        std::uint8_t key; // X keycode of the suggested key's letter
    };
    const Tool tools[] = {{ToolID::colorPicker, "colour picker", 54},
                          {ToolID::textExtractor, "text extractor", 28},
                          {ToolID::screenRuler, "screen ruler", 58}};
    for (const Tool& tool : tools) {
        ToolRegistration& entries = table[tool.id];
        auto run = entries.run;
        entries.run = [&ran, run](Caddow& registry) {
            ran = Clock::now();
            run(registry);
        };
    }
    HotKeyCenter hotKeys(Platform::shared<GlobalHotKeys>());
    Caddow registry(hotKeys, table);
    XTestClient keyboard(screen.display().toStdString());

    for (const Tool& tool : tools) {
        registry.setOn(tool.id, true);
        if (!hotKeys.isRegistered(tool.id)) {
            std::printf("the hot key of the %s was not taken\n", tool.name);
            return 1;
        }
    }
    XcbScreenGrab grab(screen.display());
    const auto targets = grab.monitorTargets();
    auto service = Platform::shared<ScreenGrab>();

    // One press of a tool's key to its overlay shown; false when it never showed.
    auto press = [&](const Tool& tool, Steps* steps) {
        ran.reset();
        std::optional<Clock::time_point> opened;
        FirstPaint painted;
        const auto t0 = Clock::now();
        keyboard.tap({XTestClient::controlL, XTestClient::altL, XTestClient::superL, tool.key});
        if (!waitUntil([] { return Overlay::current() != nullptr; })) return false;
        Overlay* overlay = Overlay::current();
        QObject::connect(overlay, &Overlay::opened, overlay, [&] {
            opened = Clock::now();
            if (OverlayWindow* key = overlay->keyWindow()) key->content()->installEventFilter(&painted);
        });
        if (!waitUntil([&] { return painted.at.has_value() || !Overlay::current(); }) || !painted.at)
            return false;
        if (steps) {
            steps->toRun.push_back(ms(t0, *ran));
            steps->toOpened.push_back(ms(t0, *opened));
            steps->toShown.push_back(ms(t0, *painted.at));
        }
        overlay->end();
        waitUntil([] { return false; }, 30); // lets the windows go before the next press
        return true;
    };

    // Rounds of every measure in turn, so that all of them meet the same load on a shared
    // machine; the first round is not counted.
    std::vector<double> stills, asked;
    std::vector<Steps> steps(std::size(tools));
    for (int round = 0; round <= presses; ++round) {
        const bool counted = round > 0;
        // The still alone, as the outside tools' whole-process figures take it.
        auto t0 = Clock::now();
        if (grab.capture(targets, {}).shots.size() != 1) {
            std::printf("the still failed\n");
            return 1;
        }
        if (counted) stills.push_back(ms(t0, Clock::now()));
        // The same still asked for as the overlay asks: on a worker thread, the result back here.
        t0 = Clock::now();
        QFuture<ScreenGrab::Outcome> future = service->captureAll();
        if (!waitUntil([&] { return future.isFinished(); }) || future.result().shots.isEmpty()) {
            std::printf("the still through the service failed\n");
            return 1;
        }
        if (counted) asked.push_back(ms(t0, Clock::now()));
        for (size_t i = 0; i < std::size(tools); ++i) {
            if (!press(tools[i], counted ? &steps[i] : nullptr)) {
                std::printf("the overlay of the %s was not shown\n", tools[i].name);
                return 1;
            }
        }
    }

    std::printf("1920 x 1080 Xvfb, medians of %d rounds (after one unmeasured):\n", presses);
    std::printf("  still of the whole screen alone   %7.1f ms\n", median(stills));
    std::printf("  still through the app's service   %7.1f ms\n", median(asked));
    std::printf("  hot key to overlay shown:\n");
    for (size_t i = 0; i < std::size(tools); ++i)
        std::printf("    %-15s %7.1f ms   (hot key action %.1f, windows up with the still %.1f)\n",
                    tools[i].name, median(steps[i].toShown), median(steps[i].toRun),
                    median(steps[i].toOpened));
    return 0;
}
