#pragma once

#include "Platform/Clipboard.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// The Wayland clipboard as a clipboard manager sees it, through the compositor's data-control
// protocol (zwlr_data_control_manager_v1: wlroots compositors such as sway, and KDE Plasma; else
// ext_data_control_manager_v1, its standard form, where a compositor offers only that): every
// copy of every client arrives as a selection offer, and the app's own writes (text with its HTML,
// pictures as PNG) take the selection without needing the keyboard focus. It has a wl_display connection of
// its own, read on the main thread when the socket has something (never polled); an offer's text and HTML
// come through pipes read as they fill, so the main thread never waits on another client. The owner of a copy
// is unknown on Wayland: a copy names no process and no window class.
//
// The text and HTML of another client's copy asked for at once (`text()`, `html()`), and all of it
// once the compositor's connection has broken, go through `fallback`: the app's clipboard of its
// X11 connection, Xwayland's view of the same selection.
class WaylandDataControl : public Clipboard {
public:
    // None when no compositor answers or it offers no data control on a seat.
    static std::shared_ptr<WaylandDataControl> connect(std::shared_ptr<Clipboard> fallback);
    ~WaylandDataControl() override;

    void setText(const QString& text) override;
    void setImage(const QImage& image) override;
    QString text() const override;
    void setTextAndHtml(const QString& text, const std::optional<QString>& html) override;
    std::optional<QString> html() const override;
    QStringList formats() const override;
    // Each form waited for at most `transferMs` of silence from its owner.
    void readCopy(qsizetype maxBytes, std::function<void(ClipboardCopy)> done) override;
    quint64 changeCount() const override;
    void setChangeHandler(std::function<void()> handler) override;

    // The compositor's name of the protocol in use.
    QString protocol() const;
    static constexpr int transferMs = 1000;

    struct State;

private:
    explicit WaylandDataControl(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};
