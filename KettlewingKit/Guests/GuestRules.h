#pragma once

#include "KettlewingKit/Guests/GuestMessage.h"
#include "KettlewingKit/Stage/StageMark.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The fixed rules for browser guests: colours, default stamps, codes, board-to-screen mapping,
// guest marks and the cleaning of typed names.
namespace GuestRules {
// The eight guest colours in order.
const QList<StageColor>& colors();
// Guest 1 the first colour, guest 8 the eighth, 9 the first again; 0 and below the first.
StageColor color(qint64 guest);
// The stamp ids a new installation lets guests use.
const QStringList& defaultStamps();

// The 31 characters codes are drawn from: a-z without i, l, o, then 2-9.
QStringView tokenAlphabet();
// Where the 64-bit random values come from; the system's secure generator unless a test says.
using RandomSource = std::function<quint64()>;
quint64 systemRandom();
// `length` characters, each drawn uniformly from the alphabet without bias.
QString token(int length, const RandomSource& source = systemRandom);

// A board fraction to a point of the display rectangle (global top-left points), unclamped.
QPointF toScreen(QPointF point, const QRectF& display);

// A guest's stroke or allowed stamp as a Stage mark (new id, the guest as author, on the
// screen); none for any other message or a stamp that is not allowed.
std::optional<StageMark> mark(const GuestMessage& message, qint64 guest, const QRectF& display,
                              const QSet<QString>& allowedStamps, double width, double stampSize);

inline constexpr int maxNameCharacters = 24;
// Control, format and unassigned characters removed, trimmed, "Guest" when nothing is left,
// else the first 24 user-perceived characters.
QString cleanName(const QString& name);

// Whether two codes are equal, comparing every character whatever the first difference, so the
// time taken tells a guesser nothing of how much of a code was right.
bool sameCode(QStringView a, QStringView b);
} // namespace GuestRules
