#pragma once

class Caddow;
class HotKeyCenter;

// The Stage's one extra global key, "stageDraw": the zoom-and-draw draw combination, which
// belongs to the Stage while the Stage tool is on.
namespace StageKeys {
inline constexpr const char* drawKeyName = "stageDraw";
// Drops every "stage…" extra key, then, while the Stage tool is on, takes "stageDraw" on the
// key of "presentDraw" with Control, Alt and Super.
void apply(Caddow& caddow, HotKeyCenter& keys);
} // namespace StageKeys
