// What the sway backend reads from a GET_TREE reply and the commands it sends, on trees of the
// form sway 1.7 answers with: where the real compositor can't be put in that state cheaply
// (a scratchpad, a tabbed container, an Xwayland dialog, several outputs).
#include "Platform/Linux/SwayWindows.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {
QJsonObject tree()
{
    // Two outputs; on the first a tabbed pair (one behind its tab), a floating pair and an
    // Xwayland dialog; the second shows a full-screen window; the scratchpad holds one.
    return QJsonDocument::fromJson(R"({"type": "root", "nodes": [
      {"type": "output", "name": "__i3", "nodes": [
        {"type": "workspace", "name": "__i3_scratch", "nodes": [], "floating_nodes": [
          {"id": 20, "type": "floating_con", "shell": "xdg_shell", "app_id": "notes", "pid": 7, "name": "Notes",
           "visible": false, "focused": false, "rect": {"x": 0, "y": 0, "width": 10, "height": 10},
           "deco_rect": {"x": 0, "y": 0, "width": 0, "height": 0}}]}]},
      {"type": "output", "name": "HEADLESS-1", "nodes": [
        {"type": "workspace", "name": "1", "nodes": [
          {"id": 10, "type": "con", "layout": "tabbed", "nodes": [
            {"id": 11, "type": "con", "shell": "xdg_shell", "app_id": "foot", "pid": 5, "name": "front tab",
             "visible": true, "focused": true, "rect": {"x": 0, "y": 54, "width": 960, "height": 1026},
             "deco_rect": {"x": 0, "y": 0, "width": 480, "height": 27}},
            {"id": 12, "type": "con", "shell": "xdg_shell", "app_id": "foot", "pid": 6, "name": "back tab",
             "visible": false, "focused": false, "rect": {"x": 0, "y": 54, "width": 960, "height": 1026},
             "deco_rect": {"x": 480, "y": 0, "width": 480, "height": 27}}]}],
         "floating_nodes": [
          {"id": 13, "type": "floating_con", "shell": "xdg_shell", "app_id": "lower", "pid": 8, "name": "drawn first",
           "visible": true, "rect": {"x": 100, "y": 127, "width": 300, "height": 173},
           "deco_rect": {"x": 100, "y": 100, "width": 300, "height": 27}},
          {"id": 14, "type": "floating_con", "shell": "xwayland", "pid": 9, "name": "Open File", "window": 4194310,
           "window_properties": {"class": "Gimp", "window_type": "dialog", "transient_for": 4194305},
           "visible": true, "rect": {"x": 200, "y": 227, "width": 300, "height": 173},
           "deco_rect": {"x": 200, "y": 200, "width": 300, "height": 27}}]}]},
      {"type": "output", "name": "HEADLESS-2", "nodes": [
        {"type": "workspace", "name": "2", "nodes": [
          {"id": 30, "type": "con", "shell": "xwayland", "pid": 10, "name": "xterm", "window": 6291462,
           "window_properties": {"class": "XTerm", "window_type": "normal", "transient_for": null},
           "visible": true, "fullscreen_mode": 1, "rect": {"x": 1920, "y": 0, "width": 1920, "height": 1080},
           "deco_rect": {"x": 0, "y": 0, "width": 0, "height": 0}}], "floating_nodes": []}]}]})")
        .object();
}
} // namespace

TEST(SwayWindows, readsEachWindowOfTheTreeFrontToBackWithItsFrameAndState)
{
    const std::vector<SwayWindows::View> views = SwayWindows::views(tree());
    std::vector<quint32> order;
    for (const auto& v : views)
        order.push_back(v.id);
    // The scratchpad's, then per workspace the floating ones (the last drawn first) above the tiled.
    EXPECT_EQ(order, (std::vector<quint32>{20, 14, 13, 11, 12, 30}));
    const auto of = [&](quint32 id) {
        return *std::find_if(views.begin(), views.end(), [&](const auto& v) { return v.id == id; });
    };
    EXPECT_TRUE(of(20).scratchpad);
    EXPECT_FALSE(of(20).visible);
    EXPECT_FALSE(of(12).visible) << "a window behind its tab isn't shown";
    EXPECT_TRUE(of(11).visible && of(11).focused && !of(11).floating);
    // The title bar belongs to the frame.
    EXPECT_EQ(of(11).frame, QRectF(0, 27, 960, 1053));
    EXPECT_EQ(of(13).frame, QRectF(100, 100, 300, 200));
    EXPECT_TRUE(of(13).floating);
    // Xwayland windows go by their class and say what they are.
    EXPECT_EQ(of(14).appID, QStringLiteral("Gimp"));
    EXPECT_FALSE(of(14).ordinary);
    EXPECT_EQ(of(30).appID, QStringLiteral("XTerm"));
    EXPECT_TRUE(of(30).ordinary && of(30).fullscreen);
    EXPECT_TRUE(of(11).ordinary) << "native windows say nothing of dialogs";
}

TEST(SwayWindows, framesAreAskedOfTheContainerByNumberAfterFloatingIt)
{
    struct Case {
        bool floating;
        bool fullscreen;
        QRectF frame;
        const char* command;
    } cases[] = {
        {true, false, QRectF(100, 200, 640, 480),
         "[con_id=7] resize set 640 px 480 px, move absolute position 100 px 200 px"},
        {false, false, QRectF(4.4, 4.6, 951.5, 1071.5),
         "[con_id=7] floating enable, resize set 952 px 1072 px, move absolute position 4 px 5 px"},
        {false, true, QRectF(-10, 0, 0.2, 300),
         "[con_id=7] fullscreen disable, floating enable, resize set 1 px 300 px, move absolute position -10 "
         "px 0 px"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SwayWindows::frameCommand(7, c.frame, c.floating, c.fullscreen),
                  QString::fromLatin1(c.command));
}
