#pragma once
// The add view's rows: one per kind of calendar source, each in its own views/add_<name>.cpp,
// registering itself with a static AddRow and QUORVEL_ANCHOR(add_<name>) (support/anchor.h).
// The add view draws them from the top in their order, each only when this build reads its
// kind (calendar_data/source.h), between its title and its Cancel and Add buttons.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calendar_data/source.h"
#include "platform/view.h"
#include "ui/field_box.h"
#include "views/callbacks.h"
#include "views/state.h"

namespace quorvel::views {

// Where a row is drawn, and what it tells the Add button.
struct AddPlace {
    const State& state;
    const Callbacks& callbacks;
    platform::View& body;
    double inner;  // the rows' width, from x PAD
    double y;      // where the next row starts: a row moves it below itself
    // Whether "Add" is enabled, and the name field whose text it hands to commit_add.
    bool can_add = false;
    std::shared_ptr<ui::FieldBox> name_field;
};

using AddRowBuilder = std::function<void(AddPlace& place, const calendar_data::Source& source)>;

struct AddRow {
    AddRow(std::string kind, int order, AddRowBuilder build);
};

struct AddRowEntry {
    std::string kind;
    int order;
    AddRowBuilder build;
};
// The rows registered, in their order.
const std::vector<AddRowEntry>& add_rows();

}  // namespace quorvel::views
