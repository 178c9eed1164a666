#pragma once

#include "Platform/FileOperations.h"

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// Passes every operation to a real implementation (on a test's temporary folder) and lets the
// test fail any of them: `fault` sees each call before it runs and may answer in its place.
class FaultyFileOperations : public FileOperations {
public:
    enum class Op { move, copy, write, remove, exchange };
    struct Call {
        Op op;
        std::filesystem::path from;
        std::filesystem::path to; // empty for write and remove
    };

    explicit FaultyFileOperations(std::shared_ptr<FileOperations> inner) : m_inner(std::move(inner)) {}

    // Fails the `n`th call (from 1) of `op` with `error`, and lets every other call through.
    void failCall(Op op, int n, Error error = Error::other, std::string message = "Injected failure.")
    {
        fault = [op, n, error, message, seen = 0](const Call& c) mutable -> std::optional<Outcome> {
            if (c.op == op && ++seen == n) return Outcome{error, message};
            return std::nullopt;
        };
    }

    Outcome moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        return run({Op::move, from, to}, [&] { return m_inner->moveNoReplace(from, to); });
    }
    Outcome copyNoFollow(const std::filesystem::path& from, const std::filesystem::path& to,
                         std::uintmax_t maxFileBytes = UINTMAX_MAX) override
    {
        return run({Op::copy, from, to}, [&] { return m_inner->copyNoFollow(from, to, maxFileBytes); });
    }
    Outcome writeAtomically(const std::filesystem::path& file, std::string_view bytes,
                            unsigned mode = 0600) override
    {
        return run({Op::write, file, {}}, [&] { return m_inner->writeAtomically(file, bytes, mode); });
    }
    Outcome createNew(const std::filesystem::path& file, std::string_view bytes,
                      std::optional<unsigned> mode = std::nullopt) override
    {
        return run({Op::write, file, {}}, [&] { return m_inner->createNew(file, bytes, mode); });
    }
    Outcome removeItem(const std::filesystem::path& item) override
    {
        return run({Op::remove, item, {}}, [&] { return m_inner->removeItem(item); });
    }
    Outcome exchange(const std::filesystem::path& a, const std::filesystem::path& b) override
    {
        return run({Op::exchange, a, b}, [&] { return m_inner->exchange(a, b); });
    }
    Outcome moveGuarded(const std::filesystem::path& from, const std::filesystem::path& to,
                        const MoveGuard& guard) override
    {
        return run({Op::move, from, to}, [&] { return m_inner->moveGuarded(from, to, guard); });
    }

    // Questions aren't counted as calls and can't be failed.
    std::optional<Identity> identity(const std::filesystem::path& path) override
    {
        return m_inner->identity(path);
    }
    bool foldsCase(const std::filesystem::path& folder) override { return m_inner->foldsCase(folder); }
    std::optional<std::vector<char>> takenIn(const std::filesystem::path& folder,
                                             const std::vector<std::string_view>& names) override
    {
        return m_inner->takenIn(folder, names);
    }

    std::vector<Call> calls;
    std::function<std::optional<Outcome>(const Call&)> fault;

private:
    template <class F> Outcome run(Call call, F&& real)
    {
        {
            // Callers write from worker threads too (the journal saves off the main thread).
            std::lock_guard lock(m_lock);
            calls.push_back(call);
            if (fault) {
                if (auto injected = fault(call)) return *injected;
            }
        }
        return real();
    }

    std::mutex m_lock;
    std::shared_ptr<FileOperations> m_inner;
};
