// A choice of one field and one formation from the content folder, kept by
// name: the training screen and the lobby's map screen step through it.
#pragma once

#include "sim/fieldcatalog.h"

#include <string>

class FieldChoice {
public:
    // Looks at the files again (one may have been added or broken since);
    // the choice stays when its file is still offered, else the first one.
    void rescan(const std::string& dataDir);
    void nextField();
    void nextFormation();
    // Empty when nothing is offered.
    const std::string& field() const { return field_; }
    const std::string& formation() const { return formation_; }
    void set(const std::string& field, const std::string& formation);
    const FieldCatalog& catalog() const { return catalog_; }
    // "Not offered: ..." for the files that do not load, at most about 160 characters.
    std::string brokenLine() const;

private:
    FieldCatalog catalog_;
    std::string field_ = "default", formation_ = "default";
};
