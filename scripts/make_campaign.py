#!/usr/bin/env python3
"""Writes the campaign: data/levelcontrol.xml and one board file per level in data/boards.

The campaign runs through six sea regions of eleven dives each. Every level is followed by a map
checkpoint (the map is where the player picks the next dive, and where a dive lost without a medal
returns to); story pages, crew screens, shops and bonus games sit at the points where they unlock,
always before the map that offers the next level: a lost dive goes back to that map and from there
straight into the dive again, so nothing between a map and its level would be shown only once.
Boards are drawn from a fixed seed per level, so running this again gives the same files; each is
checked for fairness before it is written (every exit column can be reached from the top, artifacts
fit the medal values, spawn points sit above an open path).

Run from the repository root: scripts/make_campaign.py
"""
import os
import random
import sys

THEMES = ["sand", "coral", "shipwreck", "volcano", "deepwater", "sunkencity"]
PER_REGION = 11
LEVELS = len(THEMES) * PER_REGION
# Map places (profile.<place>.info, story pages "info_<place>"): one per region, the harbour first.
PLACES = ["harbour", "lagoon", "reef", "wreck", "vents", "trench", "ruins", "abyss"]
REGION_PLACE = ["lagoon", "reef", "wreck", "vents", "trench", "ruins"]
CREW = ["finn", "mira", "oskar", "tess", "juno"]

CREATURES = ["red_crab", "green_octopus", "blue_starfish", "red_blowfish", "green_jellyfish",
             "blue_seahorse", "red_orangefish", "green_turtle", "blue_fish"]
TREASURE = ["treasure_copper_0", "treasure_copper_1", "treasure_silver_0", "treasure_silver_1",
            "treasure_gold_0", "treasure_gold_1", "treasure_super_0"]


def level_name(region, i):
    return "%s_%02d" % (THEMES[region], i + 1)


def difficulty(n):
    """1..5, rising over the whole campaign and never falling."""
    return min(5, 1 + (5 * n) // LEVELS)


# ---- boards ----

class Board:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.cells = [["?"] * w for _ in range(h)]
        self.exit_cols = []
        self.side_exit_rows = []

    def set(self, x, y, c):
        self.cells[y][x] = c

    def get(self, x, y):
        return self.cells[y][x]

    def rows(self):
        out = []
        for y in range(self.h):
            row = "".join(self.cells[y])
            if y in self.side_exit_rows:
                row = "E" + row + "E"
            elif self.side_exit_rows:
                row = " " + row
            out.append(row.rstrip())
        pad = " " if self.side_exit_rows else ""
        bottom = "".join("E" if x in self.exit_cols and self.lowest(x) == self.h - 1 else " " for x in range(self.w))
        if bottom.strip():
            out.append((pad + bottom).rstrip())
        return out

    def lowest(self, x):
        """The row of the column's lowest tile (-1 for none)."""
        ys = [y for y in range(self.h) if self.cells[y][x] not in (" ", "E")]
        return ys[-1] if ys else -1

    def open_exits(self):
        """Exits under columns that end above the bottom row go into the gap below them."""
        for x in self.exit_cols:
            y = self.lowest(x)
            if 0 <= y < self.h - 1:
                self.cells[y + 1][x] = "E"


def is_tile(c):
    return c not in (" ", "E", "L", "l")


def column_open(board, x):
    """From its first tile down to its lowest one the column holds no gap and no block."""
    ys = [y for y in range(board.h) if board.get(x, y) not in (" ", "E")]
    if not ys:
        return False
    return all(is_tile(board.get(x, y)) for y in range(ys[0], ys[-1] + 1))


def shape_mask(kind, w, h, rng):
    """Cells that are no tile (gaps) for the region's board outlines."""
    gaps = set()
    if kind == "notched":
        for (x, y) in [(0, 0), (w - 1, 0)]:
            gaps.add((x, y))
    elif kind == "round":
        for (x, y) in [(0, 0), (1, 0), (0, 1), (w - 1, 0), (w - 2, 0), (w - 1, 1)]:
            gaps.add((x, y))
    elif kind == "hull":
        # Wide deck, narrowing keel.
        for y in range(h - 2, h):
            cut = y - (h - 3)
            for x in range(cut):
                gaps.add((x, y))
                gaps.add((w - 1 - x, y))
    elif kind == "cone":
        # Narrow crater on top, wide base.
        for y in range(2):
            cut = 2 - y
            for x in range(cut):
                gaps.add((x, y))
                gaps.add((w - 1 - x, y))
    elif kind == "trench":
        # A deep middle: the outer columns start lower.
        for y in range(3):
            gaps.add((0, y))
            gaps.add((w - 1, y))
    elif kind == "temple":
        # Steps on both sides, with a pillar gap inside.
        for y in range(2):
            for x in range(2 - y):
                gaps.add((x, y))
                gaps.add((w - 1 - x, y))
    return gaps


REGION_STYLE = {
    # shape, size range (w, h) early -> late, hazards allowed
    "sand": ("notched", (7, 7), (8, 8)),
    "coral": ("round", (7, 8), (8, 9)),
    "shipwreck": ("hull", (8, 7), (9, 9)),
    "volcano": ("cone", (8, 8), (9, 9)),
    "deepwater": ("trench", (8, 8), (9, 10)),
    "sunkencity": ("temple", (8, 9), (10, 10)),
}


# Boards redrawn with another seed because the first draw left the board game's own test bot (a
# player that takes a random hinted swap, preferring one under an artifact; the game's fallback
# breaks tiles when no swap is left) without a medal on the board's own seed, or lost it in more
# than 2 of 24 runs with the play reseeded after the start. Each pick is the draw that lost least.
VARIANTS = {"coral_05": 2, "coral_06": 1, "coral_11": 3, "deepwater_02": 2, "deepwater_04": 4,
            "deepwater_05": 2, "deepwater_06": 4, "deepwater_07": 7, "deepwater_10": 5, "deepwater_11": 4,
            "sand_09": 3, "shipwreck_02": 1, "shipwreck_04": 1, "shipwreck_05": 2, "shipwreck_06": 6,
            "shipwreck_07": 1, "shipwreck_09": 7, "shipwreck_10": 5, "shipwreck_11": 5, "sunkencity_01": 5,
            "sunkencity_03": 5, "sunkencity_04": 3, "sunkencity_06": 5, "sunkencity_07": 3,
            "sunkencity_08": 1, "sunkencity_09": 7, "sunkencity_10": 2, "sunkencity_11": 1, "volcano_04": 1,
            "volcano_06": 2, "volcano_07": 2, "volcano_08": 5, "volcano_09": 4, "volcano_11": 4}


def make_board(region, i, n, variant=None):
    theme = THEMES[region]
    if variant is None:
        variant = VARIANTS.get(level_name(region, i), 0)
    seed = "quorvane-%s-%d" % (theme, i) + ("-%d" % variant if variant else "")
    rng = random.Random(seed)
    shape, small, large = REGION_STYLE[theme]
    t = i / (PER_REGION - 1)  # within the region
    d = n / (LEVELS - 1)      # over the campaign
    w = small[0] + round((large[0] - small[0]) * t)
    h = small[1] + round((large[1] - small[1]) * t)
    board = Board(w, h)
    for (x, y) in shape_mask(shape, w, h, rng):
        board.set(x, y, " ")

    # Exits: every column early on, fewer and narrower later.
    # Every column can end in an exit: under the bottom row, or in the gap below an overhang.
    all_cols = [x for x in range(w) if board.lowest(x) >= 0]
    fewer = {"sand": 0, "coral": 0, "shipwreck": 1 + i // 6, "volcano": 2 + i // 6, "deepwater": 2 + i // 5,
             "sunkencity": 3 + i // 5}[theme]
    want = max(3, len(all_cols) - fewer)
    if want >= len(all_cols):
        exit_cols = all_cols
    else:
        # Spread the exits: centre first, then alternate outwards.
        centre = (w - 1) / 2.0
        ordered = sorted(all_cols, key=lambda x: (abs(x - centre), x))
        start = rng.randrange(0, 2)
        exit_cols = sorted(ordered[start:start + want] if start + want <= len(ordered) else ordered[:want])
    board.exit_cols = exit_cols

    # Side exits once the board can be turned (rotation comes in the coral sea).
    if n >= PER_REGION + 4 and (i % 3 == 1 or theme == "sunkencity"):
        row = h // 2 + rng.randrange(-1, 2)
        if is_tile(board.get(0, row)) and is_tile(board.get(w - 1, row)):
            board.side_exit_rows = [row]

    protected = set(exit_cols)

    def free_cells(rows, avoid_cols=()):
        return [(x, y) for y in rows for x in range(w)
                if board.get(x, y) == "?" and x not in avoid_cols]

    # Hazards, by region and rising with the level.
    chains = doubles = freezes = blocks = holes = 0
    if theme == "sand":
        chains = max(0, i - 6)
        holes = 1 if i >= 8 else 0
    elif theme == "coral":
        chains = 2 + i
        holes = i // 5
    elif theme == "shipwreck":
        chains = 3 + i // 2
        doubles = 1 + i // 2
        holes = 1 + i // 4
    elif theme == "volcano":
        chains = 4 + i // 3
        doubles = 2 + i // 2
        blocks = 1 + i // 3
        holes = 1 + i // 4
    elif theme == "deepwater":
        freezes = 1 + i // 3
        chains = 3 + i // 3
        doubles = i // 3
        holes = i // 4
    else:
        freezes = 1 + i // 4
        chains = 5 + i // 3
        doubles = 2 + i // 3
        blocks = 1 + i // 4
        holes = 1 + i // 5

    # Blocks and holes stay off the exit columns (so those stay open from top to bottom) and off
    # the top row (where new tokens come in).
    placed_count = {}
    for count, char in ((holes, " "), (blocks, "L")):
        spots = free_cells(range(1, h - 1), protected)
        rng.shuffle(spots)
        for (x, y) in spots[:count]:
            board.set(x, y, char)
        placed_count[char] = min(count, len(spots))
    # Chains and ice never sit on the last tile above an exit: an artifact that gets there leaves.
    exit_floor = {(x, board.lowest(x)) for x in exit_cols}
    for count, char in ((doubles, "Z"), (chains, "C"), (freezes, "H")):
        spots = [p for p in free_cells(range(1, h)) if p not in exit_floor]
        rng.shuffle(spots)
        # Ice starts a third of the way down and creeps from there, two tiles every 25 seconds,
        # so it closes in on the exits and the artifacts above them over the dive. Started on the
        # bottom rows it sealed the exit floor and froze the tiles under the first artifacts
        # within the first spreads, before a player could do anything about it.
        if char == "H":
            row = min(h - 4, max(2, round((h - 1) * 0.35)))
            spots = [p for p in spots if abs(p[1] - row) <= 1]
        for (x, y) in spots[:count]:
            board.set(x, y, char)
        placed_count[char] = min(count, len(spots))

    # Artifacts on the board at the start, a step or two above an exit. Their number is also how
    # many the board keeps in play at once (new ones come in at the spawn points as others
    # leave), so there is always one.
    total = min(12, 4 + round(8 * (0.55 * d + 0.45 * t * (0.4 + 0.6 * d))))
    placed = 2 if n < 2 * PER_REGION or total < 10 else 3

    def clear_below(x, y):
        return all(board.get(x, yy) == "?" for yy in range(y + 1, board.lowest(x) + 1))

    columns = [x for x in exit_cols if column_open(board, x)]
    rng.shuffle(columns)
    chosen = []
    for x in columns:
        low = board.lowest(x)
        for y in (low - 1, low - 2):
            if y >= 1 and board.get(x, y) == "?" and clear_below(x, y):
                chosen.append((x, y))
                break
        if len(chosen) == placed:
            break
    for (x, y) in chosen:
        board.set(x, y, "A")
    placed = len(chosen)

    # Medals: the artifact counts of complete, bronze, silver and gold. Completing a dive takes
    # about a quarter of the artifacts (never more than start on the board); the medals the rest.
    complete = max(1, min(placed, round(total * 0.25), total - 3))
    rest = total - complete
    bronze = rest // 3
    silver = rest // 3
    gold = rest - bronze - silver
    assert min(complete, bronze, silver, gold) >= 1 and complete + bronze + silver + gold == total

    # Spawn points on top of open columns.
    open_cols = [x for x in exit_cols if column_open(board, x)]
    # New artifacts come in straight above an open exit, so none starts out of reach; later
    # boards add one beside an exit, which takes a swap or a turn to bring home.
    top = [x for x in range(w) if board.get(x, 0) == "?"]
    above_exit = [x for x in top if x in open_cols]
    beside_exit = [x for x in top if x not in open_cols and (x - 1 in open_cols or x + 1 in open_cols)]
    rng.shuffle(above_exit)
    rng.shuffle(beside_exit)
    spawns = above_exit[:2 if d < 0.5 else 3]
    if d >= 0.3 and beside_exit:
        spawns.append(beside_exit[0])
    if not spawns:
        spawns = top[:1]
    for x in spawns:
        board.set(x, 0, "s")

    # Time: room for each artifact, less slack later on.
    seconds = int(round((70 + 11 * total) * (1.15 - 0.15 * d) / 5.0) * 5)

    # Token types: three creature colours and treasure; richer treasure deeper down.
    creatures = CREATURES[:]
    rng.shuffle(creatures)
    by_colour = {}
    for c in creatures:
        by_colour.setdefault(c.split("_")[0], c)
    picks = [by_colour["red"], by_colour["green"], by_colour["blue"]]
    rest_creatures = [c for c in creatures if c not in picks]
    picks.append(rest_creatures[0])
    treasure = TREASURE[min(len(TREASURE) - 1, region + rng.randrange(0, 2))]
    picks.insert(rng.randrange(0, 5), treasure)

    # Checks: fair and within the file rules.
    board.open_exits()
    rows = board.rows()
    assert all(len(r) <= 127 for r in rows)
    artifact_cells = sum(r.count("A") for r in rows)
    assert 1 <= artifact_cells <= total, (level_name(region, i), artifact_cells, total)
    assert total <= 12
    assert open_cols, level_name(region, i)
    for x in exit_cols:
        assert column_open(board, x), (level_name(region, i), x)
    assert any(c == "s" for r in rows for c in r)
    tiles = sum(1 for y in range(h) for x in range(w) if is_tile(board.get(x, y)))
    assert tiles >= 30, (level_name(region, i), tiles)
    assert not any(r.startswith(("#", "@", "//")) for r in rows)

    lines = [
        "// %s, level %d of the campaign (%s sea, dive %d of %d)" % (level_name(region, i), n + 1, theme,
                                                                     i + 1, PER_REGION),
        "@complete: " + "x" * complete,
        "@bronze: " + "x" * bronze,
        "@silver: " + "x" * silver,
        "@gold: " + "x" * gold,
        "@time: %d" % seconds,
        "@tokens: " + ",".join(picks),
        "@difficulty: %d" % difficulty(n),
        # Each dive's own name and line on its card (data/localized/en/strings.xml).
        "@name: dive.%s.name" % level_name(region, i),
        "@desc: dive.%s.desc" % level_name(region, i),
    ]
    if n == 0:
        lines.append("@tip: firstlevel")
    lines += rows
    stats = dict(name=level_name(region, i), theme=theme, difficulty=difficulty(n), artifacts=total,
                 time=seconds, size="%dx%d" % (w, h), exits=len(exit_cols) + 2 * len(board.side_exit_rows),
                 chains=placed_count["C"], doubles=placed_count["Z"], freezes=placed_count["H"],
                 blocks=placed_count["L"], holes=placed_count[" "])
    return "\n".join(lines) + "\n", stats


# ---- the script ----

class Script:
    def __init__(self):
        self.lines = ['<?xml version="1.0" encoding="utf-8"?>',
                      "<!-- The campaign: six sea regions of eleven dives. Written by scripts/make_campaign.py. -->",
                      "<levelcontrol>"]

    def comment(self, text):
        self.lines.append("  <!-- %s -->" % text)

    def level(self, name):
        self.lines.append('  <level name="%s"/>' % name)

    def screen(self, kind, children=(), **attributes):
        attrs = "".join(' %s="%s"' % (k, v) for k, v in attributes.items())
        if not children:
            self.lines.append('  <levelstate name="%s"%s/>' % (kind, attrs))
            return
        self.lines.append('  <levelstate name="%s"%s>' % (kind, attrs))
        for child in children:
            self.lines.append("    " + child)
        self.lines.append("  </levelstate>")

    def text(self):
        return "\n".join(self.lines + ["</levelcontrol>", ""])


def prop(name, value, persistent=True):
    return '<levelproperty name="%s" value="%s"%s/>' % (name, value, ' persistent="1"' if persistent else "")


def event(name, **args):
    return '<levelevent name="%s"%s/>' % (name, "".join(' %s="%s"' % kv for kv in args.items()))


def unlocks(*keys):
    return [prop("unlock." + k, "true") for k in keys]


# What opens after level n (1-based), shown over the map that follows it or as its own screens.
# Each item: (screens before the map, properties and events on the map).
def after_level(number):
    screens = []
    extra = []
    if number == 2:
        extra += [prop("profile.toolbelt", "true"), prop("profile.equipbutton", "true"),
                  prop("profile.numslots", "1", persistent=False), event("tip", tip="clickcontinue")]
    if number == 3:
        # First shop: the island trader.
        extra += [prop("profile.shoplevel", "1"), prop("zelk.shop1_unlock", "true")]
        extra += unlocks("breaktile", "breakrow", "swap", "chest2", "inventory1")
        screens.append(("shop", [], dict(level=0, tip="shopstock")))
    if number == 5:
        extra += [prop("profile.crewbutton", "true"), prop("profile.crewsize", "2"), prop("profile.crew.mira", "true")]
        screens.append(("characters", [], dict(value="mira", tip="characterscreen")))
    if number == 7:
        extra += [prop("zelk.shop1_unlock2", "true")] + unlocks("break3x3", "air")
    if number == 8:
        extra += [prop("profile.bonuslevel", "1"), prop("profile.bonuspanel", "true"), event("tip", tip="clickbonus1")]
        screens.append(("bonus", [], dict(level=0, mission="")))
    if number == 14:
        # The amulet: the board can be turned from here on.
        screens.append(("story", [], dict(story="amulet")))
        extra += [prop("profile.rotation", "true"), prop("profile.amulet", "1"),
                  prop("profile.introduceamulet", "true", persistent=False),
                  prop("zelk.shop1_unlock_rotate", "true")] + unlocks("rotateupgrade")
    if number == 16:
        extra += [prop("zelk.shop1_unlock_chain", "true")] + unlocks("breakdiagonal", "breakcolumn", "breakmetal", "air2")
    if number == 18:
        extra += [prop("profile.crewsize", "3"), prop("profile.crew.oskar", "true")]
        screens.append(("characters", [], dict(value="oskar")))
    if number == 20:
        extra += [prop("profile.amulet", "2")]
        screens.append(("story", [], dict(story="amulet_key2")))
    if number == 23:
        # Second shop: the wreck diver's stall.
        extra += [prop("profile.shoplevel", "2"), event("tip", tip="moreshops")]
        extra += unlocks("breaktile2", "swap2", "break5x5", "lessair", "chest3", "inventory2", "airless",
                         "rotateupgrade2")
        screens.append(("shop", [], dict(level=1, tip="shopstock")))
    if number == 27:
        extra += [prop("profile.amulet", "3")]
        screens.append(("story", [], dict(story="amulet_key3")))
    if number == 29:
        extra += [prop("profile.bonuslevel", "2")]
        screens.append(("bonus", [], dict(level=1, mission="")))
    if number == 31:
        extra += unlocks("breaktype", "breakrandom", "swap3")
    if number == 35:
        extra += [prop("profile.crewsize", "4"), prop("profile.crew.tess", "true")]
        screens.append(("characters", [], dict(value="tess")))
    if number == 38:
        extra += [prop("zelk.shop1_unlock_freeze", "true")] + unlocks("breakfreeze", "haltfreeze")
    if number == 40:
        extra += [prop("profile.amulet", "4")]
        screens.append(("story", [], dict(story="amulet_key4")))
    if number == 42:
        extra += unlocks("lessair2", "rotateboost")
    if number == 45:
        # Third shop: the sea witch.
        extra += [prop("profile.shoplevel", "3")]
        extra += unlocks("breakcolumn2", "noair", "haltfreeze2", "rotateboost2", "chest4", "chest5", "inventory3",
                         "inventory4", "airless2", "rotateupgrade3")
        screens.append(("shop", [], dict(level=2, tip="shopstock")))
    if number == 49:
        extra += [prop("profile.bonuslevel", "3")]
        screens.append(("bonus", [], dict(level=2, mission="")))
    if number == 51:
        extra += [prop("profile.crewsize", "5"), prop("profile.crew.juno", "true"), prop("profile.amulet", "5")]
        screens.append(("story", [], dict(story="amulet_key5")))
        screens.append(("characters", [], dict(value="juno")))
    if number == 54:
        extra += unlocks("skiplevel", "breakallchains")
    return screens, extra


def make_script():
    script = Script()
    # A map is the checkpoint a lost dive returns to, and the next dive follows it directly: what a
    # player is told about a level comes before the map that offers it, so it is told once.
    script.comment("The harbour: the diver's story, the first crew member, then the first chart.")
    script.screen("story", [], story="intro")
    script.screen("characters", [prop("profile.crewsize", "1"), prop("profile.crew.finn", "true")],
                  value="finn", tip="characterscreen")
    script.screen("map", [prop("zelk.theme", "sand"), prop("profile.showlevels", "1"),
                          prop("profile.harbour.info", "true"), event("flash_continue")])
    for region, theme in enumerate(THEMES):
        if region > 0:
            script.comment("The %s sea." % theme)
        for i in range(PER_REGION):
            n = region * PER_REGION + i
            number = n + 1
            script.level(level_name(region, i))
            screens, extra = after_level(number)
            last_of_region = i == PER_REGION - 1
            # The story of arriving in the next sea; the next sea's theme and place come with the map.
            arrival = []
            if last_of_region:
                place = REGION_PLACE[region]
                extra.append(prop("profile.%s.info" % place, "true"))
                if region + 1 < len(THEMES):
                    extra.append(prop("zelk.theme", THEMES[region + 1]))
                    arrival.append(("story", [], dict(story="arrive_" + THEMES[region + 1])))
                else:
                    extra.append(prop("profile.abyss.info", "true"))
                    screens.append(("story", [], dict(story="finale")))
            # What unlocks is set as the first screen about it shows (a shop shows its new stock,
            # the crew screen its new member); map events go to the map.
            settings = [e for e in extra if e.startswith("<levelproperty")]
            events = [e for e in extra if not e.startswith("<levelproperty")]
            for k, (kind, children, attributes) in enumerate(screens):
                script.screen(kind, (settings if k == 0 else []) + children, **attributes)
            for kind, children, attributes in arrival:
                script.screen(kind, children, **attributes)
            on_map = ([] if screens else settings) + events
            script.screen("map", [prop("profile.showlevels", str(min(LEVELS, number + 1)))] + on_map)
    return script.text()


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    boards = os.path.join(root, "data", "boards")
    os.makedirs(boards, exist_ok=True)
    table = []
    for region in range(len(THEMES)):
        for i in range(PER_REGION):
            n = region * PER_REGION + i
            text, stats = make_board(region, i, n)
            with open(os.path.join(boards, stats["name"]), "w", newline="\n") as f:
                f.write(text)
            table.append(stats)
    with open(os.path.join(root, "data", "levelcontrol.xml"), "w", newline="\n") as f:
        f.write(make_script())
    if "-v" in sys.argv:
        print("| # | level | theme | difficulty | artifacts | time | size | exits | chains | 2x | freeze | blocks | holes |")
        print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
        for k, s in enumerate(table):
            print("| %d | %s | %s | %d | %d | %d | %s | %d | %d | %d | %d | %d | %d |" % (
                k + 1, s["name"], s["theme"], s["difficulty"], s["artifacts"], s["time"], s["size"], s["exits"],
                s["chains"], s["doubles"], s["freezes"], s["blocks"], s["holes"]))


if __name__ == "__main__":
    main()
