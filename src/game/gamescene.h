// The scene of a match: table, pieces, mines, kick-force indicator, spells and
// computer players on the running world. Turns the player's mouse and keys into
// selection and kicks; in training it advances the match every pass.
#pragma once

#include "game/matchobjects.h"
#include "scene/scene.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct World;
class Light;
class Match;

class GameScene : public Scene {
public:
    enum State { TRAINING = 0, ONLINE = 1, LOCKED = 2 };

    // The scene shows the match and sends it the player's kicks; the match
    // outlives the scene and has spells (training or a screen's match).
    GameScene(Match& match, const std::string& name);
    ~GameScene() override;

    void onUpdate(float dt) override;
    void mouseMove() override;
    void lButtonDown() override;
    void rButtonDown() override;
    void lButtonUp() override;
    void rButtonUp() override {}
    void keyDown(unsigned char key) override;
    void keyUp(unsigned char key) override;
    void onTimer() override;

    virtual void start() = 0;
    virtual void updateRules(float dt) = 0;

    void setState(int state) { state_ = state; }
    int state() const { return state_; }

    void kick(unsigned number, const MyVector3<double>& vector);
    // Kicks the player has made in this scene.
    unsigned kicks() const { return kicks_; }

    // A network match: where a dragged piece may stand during the set-up, and
    // where a click's kick goes (to the server, which relays it). No spells.
    using PieceCheck = std::function<bool(int, const MyVector3<double>&)>;
    void setNetwork(PieceCheck canPlace, PieceCheck sendKick);
    bool network() const { return static_cast<bool>(sendKick_); }
    // A network match with the server's spells: the column shows and casts
    // go to the sink.
    void setNetworkSpells(std::function<void(int, int, int)> sink);
    // Mines of a network match go to the server through the sink (with spells on).
    void setNetworkMines(std::function<void(double, double)> sink);
    bool spellsOn() const { return !network() || networkSpells_; }
    void selectDib(int number);
    void deselectDib();
    // A selected piece that died can no longer be kicked: the aim lets it go.
    void dropDeadSelection();

    std::vector<std::unique_ptr<DibObj>>& odibs() { return odibs_; }
    OTable& table() { return table_.table; }
    Force& force() { return force_.force; }
    ClAllSpell& spells() { return spells_->spells; }
    ClAllMines& mines() { return mines_.mines; }
    Match& match() { return match_; }
    // The local player: his side, level and mana.
    PlayerState& player() { return player_; }

    bool cameraLocked = true;

    // Selection-pass proxies: one sphere per piece (own team only, or all).
    int pickOwnTeam() const;
    int pickAll() const;

protected:
    int pick(bool ownTeamOnly) const;
    // Moves and stretches the goals and the table's base to the field played on.
    void fitBackdropToTable();

    Match& match_;
    World& world_;
    TableObj table_;
    std::vector<std::unique_ptr<DibObj>> odibs_;
    MinesObj mines_;
    ForceObj force_;
    PlayerState& player_;
    std::unique_ptr<SpellsObj> spells_;
    int state_ = ONLINE;
    PieceCheck canPlace_;
    PieceCheck sendKick_;
    bool networkSpells_ = false;
    unsigned kicks_ = 0;
};
