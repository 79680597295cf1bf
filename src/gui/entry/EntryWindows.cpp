#include "gui/entry/EntryWindows.h"

namespace quorvel::gui {

struct EntryWindows::Impl {};

EntryWindows::EntryWindows(EditorHost& host) : host_(host), impl_(std::make_unique<Impl>()) {}
EntryWindows::~EntryWindows() = default;

void EntryWindows::EditValues(int) {}
void EntryWindows::AddValues(int) {}
void EntryWindows::EditFunction() {}
frmVars* EntryWindows::valuesEditor() const { return nullptr; }
frmFun* EntryWindows::functionEditor() const { return nullptr; }
void EntryWindows::closeAll() {}

} // namespace quorvel::gui
