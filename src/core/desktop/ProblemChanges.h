#pragma once
// Whether the problem has changed since it was opened or saved: the question the title's marker
// and the close prompt ask. A problem is compared by a digest of what its files would hold.

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/Session.h"
#include "model/SpecApplication.h"

namespace quorvel {

// Digest of the problem as Save would write it, in two parts: the panel's texts (cheap, taken at
// every keystroke) and the session's tables and results (taken when a command may have run).
struct ProblemDigest {
    std::uint64_t panel = 0;
    std::uint64_t data = 0;
    bool operator==(const ProblemDigest&) const = default;
};

// The panel's part: the number and names fields and every control set's texts and check box.
std::uint64_t panelDigest(std::string_view orderText, std::string_view namesText, const PanelSnapshot& panel);

// The session's part: what a save takes from the session rather than the panel (the number of
// variables, the names, the counts, the typed values, the function values, the results). The
// values of a variable whose Equally spaced box is checked are left out: Save generates them
// from the panel's limits and count again.
std::uint64_t dataDigest(const Session& session, const PerVar<bool>& spacedChecked);

class ChangeTracker {
  public:
    // The problem as it stands right after Open or a successful Save.
    void markSaved(const ProblemDigest& now) { saved_ = now; }

    // True when the problem can be saved and differs from what was last opened or saved. A
    // problem never opened nor saved has changed as soon as it can be saved; before that (the
    // names not yet accepted) there is nothing a save could keep.
    [[nodiscard]] bool changed(const ProblemDigest& now, bool saveable) const;

  private:
    std::optional<ProblemDigest> saved_;
};

} // namespace quorvel
