/*
 * Builds a match's scene from the match's simulation objects and feeds the player's input back to
 * the match. The constructor wraps each match piece in a DibObj, loads the named scene and fits
 * its backdrop, then hangs the force indicator, pieces, spells and mines under the table node and
 * starts a 100 ms timer for hovering. The mouse handlers call ForceObj::aim for a fresh kick
 * vector, then select, kick, drag during the ONLINE set-up or send kicks in a LOCKED network
 * match; kick itself acts only in TRAINING. The network hooks decide spellsOn, and the match is
 * told again whenever they change.
 */
#include "game/gamescene.h"

#include "app/camera.h"
#include "app/core/appwindow.h"
#include "app/core/inputstate.h"
#include "base/log.h"
#include "game/app.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "render/cursor.h"
#include "render/glextensions.h"
#include "render/picking.h"
#include "scene/light.h"
#include "sim/match.h"
#include "sim/physics.h"
#include "sim/spells/special.h"

#include <cassert>
#include <cmath>

namespace {
constexpr unsigned kTimerId = 1;

void moveCursorToCentre() {
    warpCursor(appWindow.windowX + appWindow.halfWidth, appWindow.windowY + appWindow.halfHeight);
}
} // namespace

GameScene::GameScene(Match& match, const std::string& name)
    : match_(match), world_(match.world()), table_(match.table()), mines_(match.mines()),
      player_(*match.player()) {
    // Each DibObj gets its index in the match's list, so picking names and key selection map
    // straight back to match.dibs().
    for (size_t i = 0; i < match.dibs().size(); ++i)
        odibs_.push_back(
            std::make_unique<DibObj>(match.dibs()[i], static_cast<int>(i), force_.force, player_));

    loadResources(name);
    loadScene(name);
    // After loadScene, as it reshapes the goal and base models the scene placed; it reads the
    // table's walls from world_.
    fitBackdropToTable();
    Node* tableNode = addObject(root(), &table_);

    spells_ = std::make_unique<SpellsObj>(*match.spells(), match);
    Light* sun = findLight("sun");
    if (sun) {
        table_.receivedLights.push_back(sun);
        mines_.receivedLights.push_back(sun);
        spells_->receivedLights.push_back(sun);
    } else {
        // Without a sun the scene still builds; its objects then get no light in receivedLights.
        errorBox("Error : Maps have not sun");
    }

    addObject(tableNode, &force_);
    for (auto& dib : odibs_) {
        addObject(tableNode, dib.get());
        if (sun)
            dib->receivedLights.push_back(sun);
    }

    addObject(tableNode, spells_.get());
    addObject(tableNode, &mines_);

    // The timer drives onTimer, which refreshes the hovered piece every 100 ms; the destructor
    // kills it by the same id.
    setWindowTimer(kTimerId, 100);
}

GameScene::~GameScene() {
    killWindowTimer(kTimerId);
}

void GameScene::onUpdate(float dt) {
    // cameraLocked starts true, so the keyboard moves the camera only once something unlocks it.
    if (!cameraLocked)
        keyboardCamera(dt);
    // The match orders its own objects; in training the rules and the
    // physics follow in the same step.
    match_.updateObjects(dt);
    if (state_ == TRAINING) {
        // Before the pass, as the kick aim sees the pieces between frames.
        dropDeadSelection();
        updateRules(dt);
    }
}

void GameScene::dropDeadSelection() {
    Force& f = force_.force;
    if (f.selectedIndex >= 0 && static_cast<size_t>(f.selectedIndex) < odibs_.size() &&
        odibs_[static_cast<size_t>(f.selectedIndex)]->dib.dib().group == group_dead)
        f.clear(); // the piece keeps its flag: the spells still take it as the caster
}

void GameScene::mouseMove() {
    // Refreshes aimPoint and the kick vector for the current mouse position before anything below
    // uses them.
    force_.aim();
    Force& f = force_.force;
    if (!cameraLocked && (inputState.keys[VK_CONTROL] || inputState.rightButton))
        mouseLook();
    // Holding the left button kicks again on every move; kick itself does nothing outside TRAINING
    // or for a dead piece.
    if (inputState.leftButton && f.selectedDib)
        kick(static_cast<unsigned>(f.selectedIndex), f.kickVector);
    // During the network set-up a held piece follows the aim point, but only where canPlace_
    // allows it; without a check any point is taken.
    if (state_ == ONLINE && inputState.leftButton && f.selectedDib &&
        (!canPlace_ || canPlace_(f.selectedIndex, f.aimPoint)))
        f.selectedDib->dib().setPosition(f.aimPoint);
    // The spells aim at the aim point truncated to whole table units.
    if (spellsOn())
        spells_->spells.aimAll(static_cast<int>(f.aimPoint.x), static_cast<int>(f.aimPoint.y));
}

void GameScene::lButtonDown() {
    force_.aim();
    Force& f = force_.force;
    if (spellsOn()) {
        // An armed Mines button takes the click: it lays a mine, never kicks.
        const ClSpell* armed = spells_->spells.current();
        if (armed && armed->armed && armed->placesMines()) {
            MyVector3<double> at;
            // With no table point under the mouse no mine is laid, yet the click is still taken.
            if (force_.tablePointAtMouse(at))
                spells_->spells.castAll(-1, at.x, at.y);
            return;
        }
        // Any piece of either team may be the spell's target; -1 when none is under the mouse.
        const int pickedAny = pickAll();
        spells_->spells.castAll(pickedAny, f.aimPoint.x, f.aimPoint.y);
    }
    // The first click selects an own piece under the mouse, and a miss leaves nothing selected;
    // later clicks kick, or in a LOCKED network match send the kick.
    if (!f.selectedDib)
        selectDib(pickOwnTeam());
    else if (network() && state_ == LOCKED)
        sendKick_(f.selectedIndex, f.kickVector); // shown when the server relays it
    else
        kick(static_cast<unsigned>(f.selectedIndex), f.kickVector);
}

void GameScene::lButtonUp() {
    // Only the network set-up drags pieces, so only there does letting go end the selection.
    if (state_ != ONLINE)
        return;
    Force& f = force_.force;
    if (f.selectedDib && network()) {
        const MyVector3<double>& p = f.selectedDib->dib().mpos;
        mainLog.write("Set-up: piece %d at (%.1f, %.1f)", f.selectedIndex, p.x, p.y);
    }
    // Let go: the piece no longer wears the selection ring either.
    deselectDib();
}

namespace {
// The backdrop models are made for the standard table: 900 wide, its goal
// mouths 300 wide in the middle of each end.
constexpr float standardWidth = 900.0f;
constexpr float standardMouth = 300.0f;
} // namespace

// Goals are moved to the x middle of the passable wall on their end and widened by mouth width /
// 300, e.g. a 450 wide mouth scales them by 1.5; the base is stretched by table width / 900, e.g.
// 1200 gives about 1.33. Scales multiply the current ones, so each call stretches again.
void GameScene::fitBackdropToTable() {
    const Table& t = world_.table;
    const float width = static_cast<float>(t.width);
    if (width <= 0)
        return;
    auto found = models().find("goal.fp5");
    const Model* goal = found == models().end() ? nullptr : found->second.get();
    found = models().find("tablebase.fp5");
    const Model* base = found == models().end() ? nullptr : found->second.get();
    // Each end's mouth: its middle and its width, by the end it lies on.
    struct Mouth {
        float middle = 0, width = 0;
        bool found = false;
    } mouths[2];
    for (const Wall& w : t.walls) {
        // Only walls that let the ball through form a mouth, and a wall with a point index out of
        // range is skipped. The end is chosen by the first point's y against half the height; a
        // later wall on the same end overwrites an earlier one.
        if (w.flag != kWallPassBall || w.A >= t.points.size() || w.B >= t.points.size())
            continue;
        const Point &a = t.points[w.A], &b = t.points[w.B];
        Mouth& m = mouths[a.y < t.height / 2.0 ? 0 : 1];
        m = {static_cast<float>((a.x + b.x) / 2), static_cast<float>(std::fabs(a.x - b.x)), true};
    }
    for (const auto& node : nodes()) {
        if (!node->object)
            continue;
        for (ModelForScene& m : node->object->models) {
            if (goal && m.model() == goal) {
                // A goal model belongs to the end its translation lies on; an end without a mouth
                // leaves the model as it is.
                const Mouth& mouth = mouths[m.translation().y < t.height / 2.0f ? 0 : 1];
                if (!mouth.found)
                    continue;
                MyVector3<float> at = m.translation();
                at.x = mouth.middle;
                m.setTranslation(at);
                MyVector3<float> size = m.scale();
                size.x *= mouth.width / standardMouth;
                m.setScale(size);
            } else if (base && m.model() == base && width != standardWidth) {
                MyVector3<float> size = m.scale();
                size.x *= width / standardWidth;
                m.setScale(size);
            }
        }
    }
}

void GameScene::rButtonDown() {
    // Puts the cursor at the window centre, as the Ctrl key does; while the right button is held,
    // mouseMove runs mouseLook.
    moveCursorToCentre();
}

void GameScene::keyDown(unsigned char key) {
    if (key >= '1' && key <= '5') {
        // Keys 1 to 5 pick among the own pieces: team 1 counts from index 0, any other team from
        // half the list, e.g. with 10 pieces, team 2 and key 3 select index 7.
        const int offset = player_.team() == 1 ? 0 : static_cast<int>(odibs_.size() / 2);
        selectDib(key - '1' + offset);
    }
    // Every key also goes to the spells, so one key may both select a piece and choose a spell.
    if (spellsOn())
        spells_->spells.selectByKey(static_cast<char>(key));
    switch (key) {
    case VK_BACK:
        if (spellsOn())
            spells_->spells.disarmAll();
        break;
    case VK_CONTROL:
        moveCursorToCentre();
        break;
    case VK_SPACE:
        if (force_.force.selectedDib)
            kick(static_cast<unsigned>(force_.force.selectedIndex), MyVector3<double>(0, 0, 0));
        break;
    case VK_INSERT:
        showSystemCursor(true);
        break;
    case VK_DELETE:
        showSystemCursor(false);
        break;
    case 'F':
        toggleSmooth(appWindow.smooth);
        break;
    case 'G':
        // G and J, H and Y, T and U lower or raise the three cursorLight components by 5.
        cursorLight[0] -= 5;
        break;
    case 'J':
        cursorLight[0] += 5;
        break;
    case 'H':
        cursorLight[1] -= 5;
        break;
    case 'Y':
        cursorLight[1] += 5;
        break;
    case 'T':
        cursorLight[2] -= 5;
        break;
    case 'U':
        cursorLight[2] += 5;
        break;
    case VK_OEM_3:
        deselectDib();
        break;
    default:
        break;
    }
}

void GameScene::keyUp(unsigned char key) {
    if (key == VK_CONTROL)
        setCursor(CURSOR_STANDARD);
}

void GameScene::onTimer() {
    Force& f = force_.force;
    // Only own pieces count as hovered; DibObj::draw compares hoveredIndex with its own index.
    f.hoveredIndex = pickOwnTeam();
    f.hoveredDib = f.hoveredIndex >= 0 ? &odibs_[static_cast<size_t>(f.hoveredIndex)]->dib : nullptr;
}

int GameScene::pick(bool ownTeamOnly) const {
    const int team = player_.team();
    // The pick pass draws one sphere per eligible piece under name i + 1, placed by the transform
    // each piece stored at its last draw.
    const int hit = pickAtMouse([&]() {
        beginPickNames();
        for (size_t i = 0; i < odibs_.size(); ++i) {
            const Piece& d = odibs_[i]->dib.dib();
            if (ownTeamOnly && d.group != team)
                continue;
            drawPickSphere(static_cast<unsigned>(i + 1), odibs_[i]->transform);
        }
    });
    // A stale or foreign name never selects anything.
    return hit >= 0 && static_cast<size_t>(hit) < odibs_.size() ? hit : -1;
}

int GameScene::pickOwnTeam() const {
    return pick(true);
}
int GameScene::pickAll() const {
    return pick(false);
}

void GameScene::kick(unsigned number, const MyVector3<double>& vector) {
    // Callers pass the selected index or a key's index, which selectDib keeps within odibs_.
    assert(number < odibs_.size());
    Piece& d = odibs_[number]->dib.dib();
    if (d.group == group_dead)
        return;
    if (state_ != TRAINING)
        return;
    match_.kick(static_cast<int>(number), vector);
    // Counts only the kicks handed to the match.
    ++kicks_;
}

void GameScene::setNetwork(PieceCheck canPlace, PieceCheck sendKick) {
    canPlace_ = std::move(canPlace);
    sendKick_ = std::move(sendKick);
    // network() reads sendKick_, so the match is told of spellsOn only after both hooks are
    // stored; an empty sendKick makes the scene local again.
    match_.setSpellsOn(spellsOn());
}

void GameScene::setNetworkSpells(std::function<void(int, int, int)> sink) {
    // Set before the match is told, as spellsOn reads it; an empty sink means a network match
    // without spells.
    networkSpells_ = static_cast<bool>(sink);
    spells_->spells.setCastSink(std::move(sink));
    match_.setSpellsOn(spellsOn());
}

void GameScene::setNetworkMines(std::function<void(double, double)> sink) {
    spells_->spells.setMineSink(std::move(sink));
}

void GameScene::selectDib(int number) {
    // Clearing first keeps at most one piece flagged as selected; an out-of-range number then ends
    // with no selection.
    deselectDib();
    if (number < 0 || static_cast<size_t>(number) >= odibs_.size())
        return;
    odibs_[static_cast<size_t>(number)]->dib.dib().selected = true;
    force_.force.select(number, &odibs_[static_cast<size_t>(number)]->dib);
}

void GameScene::deselectDib() {
    Force& f = force_.force;
    // The piece's flag is cleared before the force lets go of the piece, while its pointer is
    // still at hand.
    if (f.selectedDib)
        f.selectedDib->dib().selected = false;
    f.clear();
}
