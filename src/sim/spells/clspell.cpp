/*
 * Gives the spells their shared behaviour: reading their levels from the magic text, checking
 * those levels against bounds, casting on a piece, timing effects and cooldowns, and driving the
 * button and the shared help panel. parse keeps the valid levels and counts the unlocked ones to
 * set currentLevel. castOn checks caster, target, range, kinds and mana, then either hands the
 * cast to castSink or records an effect and charges. Each frame, update lowers the cooldown and
 * sets the button's sector, updateEffects rescales moving pieces and restores them at the end, and
 * updateButton shows, enables or hides the button. ClFreeze overrides the velocity hooks so that
 * pieces stop and stay stopped.
 */
#include "sim/spells/clspell.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/textreader.h"
#include "sim/spells/special.h"
#include "sim/spells/spellwidget.h"
#include "sim/world.h"

namespace {

// Short decimal text of a number for the help panel ("150", "2.5").
std::string numberText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Indexed by the Help enum in init, so the two must list the widgets in the same order.
const char* const helpNames[] = {"HelpBg",     "HelpName", "HelpLevel",   "HelpMana",
                                 "HelpRadial", "HelpTime", "HelpStrenght"};

} // namespace

// The factor that undoes v: mass 2 gives 0.5, so m*2*0.5 is m again; 0.0005 gives 1 rather than
// 2000.
float returnFactor(float v) {
    return std::fabs(v) < 0.001f ? 1.0f : 1.0f / v;
}

MyVector3<double> returnFactors(const MyVector3<double>& v) {
    // The same rule for each component on its own.
    auto one = [](double c) { return std::fabs(c) < 0.001 ? 1.0 : 1.0 / c; };
    return MyVector3<double>(one(v.x), one(v.y), one(v.z));
}

ClSpell::ClSpell(SpellContext& context, int spellId) : id(spellId), context_(context) {}

void ClSpell::init(const SpellWidgetLookup& find) {
    // The button is found under the spell's own name(); the help widgets under fixed names that
    // every spell shares.
    button_ = find ? find(name()) : nullptr;
    bool all = true;
    for (int i = 0; i < HelpCount; ++i) {
        help_[i] = find ? find(helpNames[i]) : nullptr;
        all = all && help_[i];
    }
    // The panel is driven only when all of it exists.
    if (!all)
        for (auto& w : help_)
            w = nullptr;
}

int ClSpell::rangeCaster() const {
    if (!armed || !levelValid())
        return -1;
    return context_.selectedPiece;
}

bool ClSpell::checkLevel(const StInfoFast& level, std::string* why) const {
    auto refuse = [why](const std::string& text) {
        if (why)
            *why = text;
        return false;
    };
    // isfinite keeps out NaN and infinity; the mass test is written as !(in range) so that NaN
    // fails too.
    auto seconds = [](float v) { return std::isfinite(v) && v >= 0.0f && v <= kMaxSeconds; };
    auto factor = [](double v) { return std::isfinite(v) && std::fabs(v) <= kMaxFactor; };
    auto factors = [&factor](const MyVector3<double>& v) {
        return factor(v.x) && factor(v.y) && factor(v.z);
    };
    // A negative mass factor would give the piece a negative mass.
    if (!(level.mass >= 0.0f && level.mass <= kMaxFactor) ||
        !(level.mass_return >= 0.0f && level.mass_return <= kMaxFactor))
        return refuse("mass " + numberText(level.mass) + " / mass_return " + numberText(level.mass_return) +
                      " outside 0.." + numberText(kMaxFactor));
    if (level.cost_mana < 0 || level.cost_mana > kMaxCost)
        return refuse("cost_mana " + std::to_string(level.cost_mana) + " outside 0.." +
                      std::to_string(kMaxCost));
    if (!seconds(level.cooldown) || !seconds(level.time_action))
        return refuse("cooldown " + numberText(level.cooldown) + " / time_action " +
                      numberText(level.time_action) + " outside 0.." + numberText(kMaxSeconds) + " s");
    if (!(std::isfinite(level.damage) && level.damage >= 0.0f && level.damage <= kMaxDamage))
        return refuse("damage " + numberText(level.damage) + " outside 0.." + numberText(kMaxDamage));
    // Checks run in order and the first bound that fails is the one named in why.
    if (level.max < 0 || level.max > kMaxMines)
        return refuse("max " + std::to_string(level.max) + " outside 0.." + std::to_string(kMaxMines));
    if (!(std::isfinite(level.radial) && level.radial >= 0.0f && level.radial <= kMaxRadial))
        return refuse("radial " + numberText(level.radial) + " outside 0.." + numberText(kMaxRadial));
    if (!factors(level.velocity) || !factors(level.velocity_return) || !factors(level.w) ||
        !factors(level.w_return))
        return refuse("a velocity or w factor outside -" + numberText(kMaxFactor) + ".." +
                      numberText(kMaxFactor));
    return true;
}

void ClSpell::parse(TextReader& in, int playerLevel, const std::string& file) {
    // begin says which player level unlocks the level that follows.
    StInfoFast level; // values not repeated carry over to the next level
    std::string word;
    while (in.word(word)) {
        if (word == "EndSpell")
            break;
        if (word == "Key") {
            char c;
            if (in.word(c))
                key = c;
        } else if (word == "Type" || word == "Team") {
            const bool roles = word == "Type";
            std::string item;
            // A list ends at ";" or at the end of the text; Type words add role bits that offered
            // tests, Team words add kind bits that castOn tests.
            while (in.word(item) && item != ";") {
                if (roles)
                    typeMask |= roleByName(item.c_str());
                else
                    teamMask |= kindByName(item.c_str());
            }
        } else if (word == "begin") {
            in.number(level.begin);
        } else if (word == "radial") {
            in.number(level.radial);
        } else if (word == "mass") {
            // mass also sets mass_return to its reciprocal, so a mass_return given before mass is
            // overwritten, and one given after it wins.
            if (in.number(level.mass))
                level.mass_return = returnFactor(level.mass);
        } else if (word == "mass_return") {
            in.number(level.mass_return);
        } else if (word == "time_action") {
            in.number(level.time_action);
        } else if (word == "cost_mana") {
            in.number(level.cost_mana);
        } else if (word == "cooldown") {
            in.number(level.cooldown);
        } else if (word == "damage") {
            in.number(level.damage);
        } else if (word == "max") {
            in.number(level.max);
        } else if (usesVelocity() &&
                   (word == "velocity" || word == "velocity_return" || word == "w" || word == "w_return")) {
            MyVector3<double> v;
            // A vector with fewer than three numbers ends the whole block.
            if (!in.number(v.x) || !in.number(v.y) || !in.number(v.z))
                break;
            if (word == "velocity") {
                level.velocity = v;
                level.velocity_return = returnFactors(v);
            } else if (word == "velocity_return") {
                level.velocity_return = v;
            } else if (word == "w") {
                level.w = v;
                level.w_return = returnFactors(v);
            } else {
                level.w_return = v;
            }
        } else if (word == "end") {
            std::string why;
            // Each accepted level with begin <= playerLevel raises currentLevel from -1: with
            // begins 1, 3, 5 and player level 4 it ends at 1. A refused level is neither stored
            // nor counted.
            if (checkLevel(level, &why)) {
                levels.push_back(level);
                if (level.begin <= playerLevel)
                    ++currentLevel;
            } else {
                // The line of the "end" that closes the level.
                const std::string where = file + ", line " + std::to_string(in.line());
                mainLog.writeWarning("Failed input %s: %s: %s.", name(), where.c_str(), why.c_str());
            }
        }
        // Other words are ignored.
    }
}

void ClSpell::reset() {
    cooldownLeft = 0.0f;
    helpFade = 0.0f;
    effects.clear();
}

void ClSpell::castOn(int target) {
    const int caster = context_.selectedPiece;
    const int count = static_cast<int>(context_.pieces.size());
    // Nothing happens unless the caster and target indices are valid, the spell is armed and
    // ready, and it has a level.
    if (caster < 0 || caster >= count || !armed || cooldownLeft > 0.0f || target < 0 || target >= count ||
        !levelValid())
        return;
    const StInfoFast& level = levels[currentLevel];
    if (context_.player.mana < level.cost_mana)
        return;
    Piece& from = *context_.pieces[caster];
    Piece& to = *context_.pieces[target];
    // The distance must be strictly below radial, and a NaN distance fails.
    if (!((from.mpos - to.mpos).length() < level.radial))
        return;
    const int32_t kinds = spellKindBitsFor(to, context_.player.side);
    // Every kind bit of the target must be allowed: bits 0b0110 with teamMask 0b0010 give 0b0010,
    // which is not equal to 0b0110, so the cast is refused.
    if ((kinds & teamMask) != kinds)
        return;

    if (context_.castSink) {
        // Disarmed without charge: mana and cooldown come from the match once the cast is stamped.
        armed = false;
        if (button_)
            button_->setTagged(false);
        context_.castSink(id, caster, target);
        return;
    }

    StInfo effect;
    effect.dib = &to;
    effect.level = currentLevel;
    effect.timeLeft = level.time_action;
    effects.push_back(effect);
    // The mass changes at once; moved makes updateEffects set the scaled velocity on the next
    // update.
    to.setMass(to.m * level.mass);
    to.moved = true;
    charge(level);
}

void ClSpell::charge(const StInfoFast& level) {
    // Sets the cooldown and the spent mana, leaves the spell disarmed, and raises the changed flag
    // so the scene recomputes collisions.
    cooldownLeft = level.cooldown;
    armed = false;
    if (button_)
        button_->setTagged(false);
    context_.changed = true;
    context_.player.mana -= level.cost_mana;
}

MyVector3<double> ClSpell::scaledVelocity(const Piece& d, const StInfoFast& level) const {
    // Only x and y are scaled; z is always zeroed.
    return MyVector3<double>(d.vel.x * level.velocity.x, d.vel.y * level.velocity.y, 0.0);
}

void ClSpell::restoreVelocity(Piece& d, const StInfoFast& level) const {
    d.setVelocity(
        MyVector3<double>(d.vel.x * level.velocity_return.x, d.vel.y * level.velocity_return.y, 0.0));
}

void ClSpell::updateEffects(float dt) {
    // erase leaves i as it is, so the next effect moves into slot i and is not skipped.
    for (std::size_t i = 0; i < effects.size();) {
        StInfo& e = effects[i];
        const StInfoFast& level = levels[e.level];
        Piece& d = *e.dib;
        e.timeLeft -= dt;
        // The effect ends when the time drops below zero: time_action 1.0 with dt 0.4 leaves 0.6,
        // then 0.2, then -0.2, so it ends on the third update.
        if (e.timeLeft < 0.0f) {
            // Velocity and mass are restored from their current values, multiplied by the return
            // factors of the level that was cast.
            restoreVelocity(d, level);
            d.setMass(d.m * level.mass_return);
            context_.changed = true;
            effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // The velocity is rescaled once each time the piece was moved, such as by a kick; clearing
        // moved keeps it from being scaled again every frame.
        if (d.moved) {
            d.setVelocity(scaledVelocity(d, level));
            context_.changed = true;
            d.moved = false;
        }
        ++i;
    }
}

void ClSpell::updateButton(float dt) {
    if (!armed && button_)
        button_->setTagged(false);
    // The help panel runs even when the button is hidden, so a fade-out can still finish.
    updateHelp(dt);

    if (!offered()) {
        if (button_)
            button_->setVisible(false);
        armed = false;
        return;
    }
    const StInfoFast& level = levels[currentLevel];
    // Enabled only when ready and affordable; pressing the enabled button arms the spell, and an
    // armed spell stays tagged.
    const bool enabled = !(cooldownLeft > 0.0f) && !(context_.player.mana < level.cost_mana);
    if (button_) {
        button_->setVisible(true);
        button_->setEnabled(enabled);
        if (enabled && button_->isPressed())
            armed = true;
        if (armed)
            button_->setTagged(true);
    }
}

bool ClSpell::offered() const {
    const int sel = context_.selectedPiece;
    // The selected piece must have at least one role bit that the spell's Type list gave.
    return sel >= 0 && sel < static_cast<int>(context_.pieces.size()) &&
           (context_.pieces[sel]->role & typeMask) != 0 && levelValid();
}

void ClSpell::update(float dt) {
    cooldownLeft -= dt;
    float sector = 0.0f;
    if (cooldownLeft <= 0.0f) {
        // A finished cooldown rests at -1, so castOn's cooldownLeft > 0 test passes and the sector
        // shows nothing.
        cooldownLeft = -1.0f;
        if (levelValid() && context_.player.mana < levels[currentLevel].cost_mana)
            sector = 360.0f;
    } else if (levelValid() && levels[currentLevel].cooldown > 0.0f) {
        // The part of the cooldown still left, in degrees: cooldown 4 with 1 left gives 90.
        sector = cooldownLeft * 360.0f / levels[currentLevel].cooldown;
    }
    if (button_)
        button_->setSector(sector);

    // Effects are updated before the button, so a button is drawn against this frame's cooldown
    // and mana.
    updateEffects(dt);
    updateButton(dt);
}

std::string ClSpell::strengthText(const StInfoFast& level) const {
    // velocity.x as a percentage: 1.5 shows as 150.
    return "Velocity: " + numberText(level.velocity.x * 100.0) + "%%";
}

void ClSpell::updateHelp(float dt) {
    if (!button_ || !help_[HelpBg])
        return;
    SpellWidget* bg = help_[HelpBg];
    hovered = button_->isHovered();
    if (hovered) {
        const float x = button_->posX();
        const float y = button_->posY();
        // The panel widgets are placed at fixed offsets from the button.
        bg->setPosition(x, y - 16);
        help_[HelpName]->setPosition(x + 110, y + 14);
        help_[HelpLevel]->setPosition(x + 210, y + 14);
        help_[HelpMana]->setPosition(x + 110, y + 33);
        help_[HelpRadial]->setPosition(x + 210, y + 33);
        help_[HelpTime]->setPosition(x + 110, y + 53);
        help_[HelpStrenght]->setPosition(x + 110, y + 78);
        // helpFade grows by dt and stops at 0.2 s; until it reaches that, only the background
        // shows.
        if (helpFade < 0.2f) {
            helpFade += dt;
            if (helpFade > 0.2f)
                helpFade = 0.2f;
        }
        if (helpFade < 0.2f) {
            for (int i = HelpName; i < HelpCount; ++i)
                help_[i]->setVisible(false);
            bg->setVisible(true);
            // The background fades in as helpFade rises: at 0.1 its transparency is half its base
            // value, and at 0.2 it is 0.
            bg->setTransparency(bg->baseTransparency() * (0.2f - helpFade) / 0.2f);
            return;
        }
        bg->setVisible(true);
        bg->setTransparency(0.0f);
        for (int i = HelpName; i < HelpCount; ++i)
            help_[i]->setVisible(true);
        help_[HelpName]->setText(std::string(name()) + " ");
        // Levels are shown counting from 1.
        help_[HelpLevel]->setText("Level: " + std::to_string(currentLevel + 1));
        if (levelValid()) {
            const StInfoFast& level = levels[currentLevel];
            help_[HelpMana]->setText("Mana: " + std::to_string(level.cost_mana));
            help_[HelpRadial]->setText("Radial: " + numberText(level.radial));
            help_[HelpTime]->setText("Time action: " + numberText(level.time_action));
            help_[HelpStrenght]->setText(strengthText(level));
        }
        return;
    }
    // The panel is shared by all spells: one that shows nothing of it leaves
    // it to the spell under the mouse.
    if (helpFade <= 0.0f)
        return;
    // Fading out: the texts hide at once while the background fades back to its base transparency.
    for (int i = HelpName; i < HelpCount; ++i)
        help_[i]->setVisible(false);
    helpFade -= dt;
    if (helpFade <= 0.0f) {
        helpFade = 0.0f;
        bg->setVisible(false);
        return;
    }
    bg->setVisible(true);
    bg->setTransparency(bg->baseTransparency() * (0.2f - helpFade) / 0.2f);
}

MyVector3<double> ClFreeze::scaledVelocity(const Piece&, const StInfoFast&) const {
    // Every velocity set on a frozen piece becomes zero while the effect lasts.
    return MyVector3<double>(0.0, 0.0, 0.0);
}

void ClFreeze::restoreVelocity(Piece&, const StInfoFast&) const {
    // A frozen piece stays as it is; the next kick moves it again.
}

std::string ClFreeze::strengthText(const StInfoFast&) const {
    return "Velocity:0 - Freeze";
}
