#pragma once

class Caddow;

// Quitting: runs the quit entry of every tool that is on (its stop entry when it has none).
// A tool that must outlive the process (Awake keeps its stored plan) declares its own.
void stopToolsForQuit(Caddow& caddow);
