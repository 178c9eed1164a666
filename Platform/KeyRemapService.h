#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

// Makes keys act as other keys in every application of the session, until it ends. Keys are
// named by their usage on the HID keyboard page (0x39 is Caps Lock). Main thread.
class KeyRemapService {
public:
    struct Remap {
        quint64 from = 0;
        quint64 to = 0;
        friend bool operator==(const Remap&, const Remap&) = default;
    };

    virtual ~KeyRemapService() = default;

    // Replaces every remap this service made before with `remaps`; the empty list gives back
    // exactly the keys it changed, where they still hold its values. Empty on success, else the
    // problem in words (a remap of a key the session has no code for is one).
    virtual QString apply(const std::vector<Remap>& remaps) = 0;

    // Remaps nothing and says why.
    static std::shared_ptr<KeyRemapService> unavailable();
};
