/*
 * Keeps one field name and one formation name valid against the catalog scanned from the data
 * folder. Every rescan or set goes through kept, which holds a listed name or falls back to the
 * first one; the next-steps go through after, which wraps round. Both give an empty name only when
 * their list is empty.
 */
#include "game/fieldchoice.h"

#include <algorithm>
#include <vector>

namespace {
// The name after the current one, round to the first; the first when the
// current one is gone.
std::string after(const std::vector<std::string>& names, const std::string& current) {
    if (names.empty())
        return std::string();
    auto it = std::find(names.begin(), names.end(), current);
    // Example: names a, b, c with current c: the increment reaches the end, so a comes back; a
    // current name not listed also gives a.
    if (it == names.end() || ++it == names.end())
        return names.front();
    return *it;
}

std::string kept(const std::vector<std::string>& names, const std::string& current) {
    if (std::find(names.begin(), names.end(), current) != names.end())
        return current;
    return names.empty() ? std::string() : names.front();
}
} // namespace

void FieldChoice::rescan(const std::string& dataDir) {
    catalog_ = scanFieldCatalog(dataDir);
    field_ = kept(catalog_.fields, field_);
    formation_ = kept(catalog_.formations, formation_);
}

void FieldChoice::nextField() {
    field_ = after(catalog_.fields, field_);
}

void FieldChoice::nextFormation() {
    formation_ = after(catalog_.formations, formation_);
}

void FieldChoice::set(const std::string& field, const std::string& formation) {
    field_ = kept(catalog_.fields, field);
    formation_ = kept(catalog_.formations, formation);
}

std::string FieldChoice::brokenLine() const {
    std::string broken;
    for (const std::string& b : catalog_.broken)
        broken += (broken.empty() ? "Not offered: " : ";  ") + b;
    // Cut to 157 characters plus three dots, so the line is at most 160 long.
    if (broken.size() > 160)
        broken = broken.substr(0, 157) + "...";
    return broken;
}
