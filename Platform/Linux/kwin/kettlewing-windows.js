// Kettlewing's window service on KDE Plasma: loaded by the app through KWin's scripting D-Bus
// interface, it reports the windows to the app and carries out the app's requests, which it
// asks for one at a time (the app answers when it has one, or empty after a while).
// Works with the scripting API of Plasma 5.27 and of Plasma 6.
var service = "com.orrindale.Kettlewing.KWinWindows";
var path = "/com/orrindale/Kettlewing/KWinWindows";
var face = "com.orrindale.Kettlewing.KWinWindows";

function windows() {
    return workspace.windowList ? workspace.windowList() : workspace.clientList();
}
function stacked() {
    return workspace.stackingOrder ? workspace.stackingOrder : windows();
}
function activeWindow() {
    return workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
}
function onCurrentDesktop(w) {
    if (w.onAllDesktops) return true;
    var current = workspace.currentVirtualDesktop !== undefined ? workspace.currentVirtualDesktop : workspace.currentDesktop;
    if (w.desktops !== undefined) {
        for (var i = 0; i < w.desktops.length; ++i)
            if (w.desktops[i] === current) return true;
        return false;
    }
    return w.desktop === workspace.currentDesktop;
}
function describe(w) {
    var g = w.frameGeometry;
    return {
        id: String(w.internalId),
        caption: String(w.caption),
        resourceClass: String(w.resourceClass),
        desktopFileName: String(w.desktopFileName || ""),
        pid: Number(w.pid) || 0,
        x: g.x, y: g.y, width: g.width, height: g.height,
        minimized: !!w.minimized,
        normal: !!w.normalWindow,
        dialog: !!w.dialog,
        special: !!w.specialWindow,
        onCurrentDesktop: onCurrentDesktop(w),
        active: w === activeWindow(),
        above: !!w.keepAbove,
        below: !!w.keepBelow
    };
}
function send(method, argument) {
    callDBus(service, path, face, method, argument);
}
function report() {
    var out = [];
    var all = stacked();
    for (var i = 0; i < all.length; ++i)
        if (all[i].managed !== false) out.push(describe(all[i]));
    send("Report", JSON.stringify(out));
}
function follow(w) {
    var update = function () { send("Update", JSON.stringify(describe(w))); };
    if (w.frameGeometryChanged) w.frameGeometryChanged.connect(update);
    if (w.captionChanged) w.captionChanged.connect(update);
    if (w.minimizedChanged) w.minimizedChanged.connect(update);
    if (w.desktopsChanged) w.desktopsChanged.connect(update);
}
function find(id) {
    var all = windows();
    for (var i = 0; i < all.length; ++i)
        if (String(all[i].internalId) === id) return all[i];
    return null;
}
function carryOut(text) {
    var request;
    try {
        request = JSON.parse(text);
    } catch (e) {
        return;
    }
    if (!request || typeof request.id !== "string") return;
    var w = find(request.id);
    if (!w) return;
    if (request.op === "frame") {
        if (w.setMaximize) w.setMaximize(false, false);
        if (w.fullScreen) w.fullScreen = false;
        w.frameGeometry = { x: request.x, y: request.y, width: request.width, height: request.height };
    } else if (request.op === "activate") {
        if (w.minimized) w.minimized = false;
        if (workspace.activeWindow !== undefined) workspace.activeWindow = w;
        else workspace.activeClient = w;
    } else if (request.op === "close") {
        w.closeWindow();
    }
}
function next() {
    callDBus(service, path, face, "Next", function (text) {
        if (text) carryOut(text);
        next();
    });
}

var added = workspace.windowAdded || workspace.clientAdded;
var removed = workspace.windowRemoved || workspace.clientRemoved;
var activated = workspace.windowActivated || workspace.clientActivated;
added.connect(function (w) {
    follow(w);
    send("Update", JSON.stringify(describe(w)));
});
removed.connect(function (w) { send("Removed", String(w.internalId)); });
activated.connect(function (w) { send("Activated", w ? String(w.internalId) : ""); });
if (workspace.currentDesktopChanged) workspace.currentDesktopChanged.connect(report);
var present = windows();
for (var i = 0; i < present.length; ++i)
    follow(present[i]);
report();
next();
