// The small screen before a training match: which field and which formation.
// Files that do not load are named as broken and never offered.
#pragma once

#include "game/fieldchoice.h"
#include "game/screens/screen.h"
#include "gui/widgets/ibutton.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/ipanel.h"

#include <string>

class TrainingMenuInterface : public Screen {
public:
    explicit TrainingMenuInterface(App& app);
    // Looks at the files again: one may have been added or broken since.
    void activate() override;
    void keyDown(int key) override;

    const FieldCatalog& catalog() const { return choice_.catalog(); }
    const std::string& field() const;
    const std::string& formation() const;
    void nextField();
    void nextFormation();
    bool play();

    IPanel panel;
    IButton fieldButton, formationButton;
    ILabel brokenLabel;
    IButton playButton, backButton;

    std::string dataDir = "Data";

private:
    void show();

    // Kept by name, so a rescan keeps it when the file is still there.
    FieldChoice choice_;
};
