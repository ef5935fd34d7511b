#!/usr/bin/python3
# Writes game_level.play: python3 game_level_discover.py OUT.play [path/to/cupcake-shop]
# Builds the level play script step by step: runs the real program on the script so far to read the
# order it must serve next, then writes the commands that serve it (or serve it wrong).
import os, re, subprocess, sys, tempfile, shutil

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "..", "build", "bin", "cupcake-shop")
SEED = "11"
PANEL = "root.panelOverlay_mc.panel_mc"
FULL = "0,1,2,3,4,5,6"

settings = tempfile.mktemp(suffix=".json")
open(settings, "w").write('{"consentBaseUrl": "http://127.0.0.1:9/", "promotionBaseUrl": "http://127.0.0.1:9/"}')

lines = []
state = {"score": 0}


def run(extra):
    d = tempfile.mkdtemp()
    sp = os.path.join(d, "s.play")
    open(sp, "w").write("\n".join(lines + extra) + "\n")
    p = subprocess.run([BIN, "--headless", "--seed", SEED, "--settings", settings, "--data-dir", os.path.join(d, "data"),
                        "--script", sp], capture_output=True, text=True)
    shutil.rmtree(d)
    return p.returncode, p.stderr


def ask(path):
    code, err = run([f"expect {path} == ???"])
    m = re.search(r": got (.*)$", err, re.M)
    if not m:
        sys.exit("no answer for " + path + ":\n" + err)
    v = m.group(1)
    if v.startswith('"') and v.endswith('"'):
        v = v[1:-1]
    return v


def check():
    code, err = run([])
    if code != 0:
        sys.exit("script fails:\n" + err + "\n".join(lines[-10:]))


def add(*ls):
    lines.extend(ls)


def change(c):
    if c > 0:
        state["score"] += c
    elif state["score"] + c > 0:
        state["score"] += c


def next_customer():
    """Waits for the counter to empty and the next customer to arrive; returns (slot, record)."""
    if state.get("served"):
        add(f"wait-until root.cusArr == {FULL} 400")
    state["served"] = True
    add(f"wait-until root.cusArr != {FULL} 400")
    free = ask("root.cusArr").split(",")[1:]
    slot = [n for n in range(1, 7) if str(n) not in free][0]
    return slot, ask(f"root.customerServerArr{slot}")


def parse(rec):
    parts = rec.split("|")
    orders = []
    for o in parts[1:]:
        kind, vals = o.split(":")
        orders.append((int(kind), [int(x) for x in vals.split(",")]))
    return orders


def serve_cupcake(slot, layers):
    for l, v in enumerate(layers, start=1):
        if v:
            add(f"drag root.palette{l}_mc.p{v} root.hit_mc")
    add(f"drag root.tray_mc root.person_mc{slot}")


def serve_drink(slot, k):
    add(f"tap root.yl_mc.tap{k}", "wait 10", f"drag root.yl_mc.p{k} root.person_mc{slot}")


def serve(slot, rec, right=True):
    orders = parse(rec)
    for i, (kind, vals) in enumerate(orders):
        if not right:
            # the other drink for a drink, a drink for a cupcake
            if kind == 2:
                serve_drink(slot, 3 - vals[0])
            else:
                serve_drink(slot, 1)
            change(-5)
            add(f"expect root.person_mc{slot}.p.currentFrame == 4", f"expect root.score == {state['score']}")
            return
        if kind == 1:
            serve_cupcake(slot, vals)
            change(1 + 5 * sum(1 for v in vals[1:] if v))
        else:
            serve_drink(slot, vals[0])
            change(5)
        add(f"expect root.score == {state['score']}")
    add(f"expect root.person_mc{slot}.p.currentFrame == 2")


def play_until(goal, right_first=0, wrong_at=None):
    n = 0
    while state["score"] < goal:
        slot, rec = next_customer()
        serve(slot, rec, right=(n != wrong_at))
        n += 1
        check()
    return n


# ------------------------------------------------------------------ the road
add("# Written with the program itself for --seed 11: every order below is the one that seed brings.",
    "wait 149", "expect root.currentFrame == 1",
    "wait-until root.currentFrame == 2 900",
    "wait 5",
    "tap root.play_btn", "wait 12",
    f"expect {PANEL}.currentFrame == 1", f"expect {PANEL}.level_Txt.text == 1",
    f"tap {PANEL}.start_btn", "wait 12",
    "expect root.clockRunning == true")
# One right serve, one wrong serve.
slot, rec = next_customer()
add(f"# customer in slot {slot} wants {rec}")
serve(slot, rec)
check()
slot, rec = next_customer()
add(f"# customer in slot {slot} wants {rec}: served wrong")
serve(slot, rec, right=False)
check()
# Pause and the card page, each resumed.
add("tap root.pause_btn", "wait 12", f"expect {PANEL}.currentFrame == 4", "expect root.clockRunning == false",
    f"tap {PANEL}.resume_btn", "wait 12", "expect root.clockRunning == true",
    "tap root.cd_btn", "wait 12", f"expect {PANEL}.currentFrame == 5",
    f"tap {PANEL}.resume_mc", "wait 12", "expect root.clockRunning == true")
# Time runs out below the goal.
add("# time-up with a loss", f"wait-until {PANEL}.currentFrame == 2 3000", "wait 12",
    f"expect {PANEL}.income_Txt.text == {state['score']}", "expect root.countPlay == 2",
    "screenshot SHOTS/game_lose.png",
    f"tap {PANEL}.replay_btn", "wait 12", "expect root.clockRunning == true")
state["score"] = 0
state["served"] = False
check()
add("# replay, served until the goal of 50")
play_until(50)
add("# time-up with a win", f"wait-until {PANEL}.currentFrame == 3 3000", "wait 12",
    f"expect {PANEL}.income_Txt.text == {state['score']}", f"expect root.totalScore == {state['score']}",
    "screenshot SHOTS/game_win.png",
    f"tap {PANEL}.next_btn", "wait 12", "expect root.gameLevel == 2", "expect root.countPlay == 3",
    "expect root.gameTime == 120", "expect root.clockRunning == true")
purse = state["score"]
state["score"] = 0
state["served"] = False
check()
add("# level 2, served until its goal of 80")
play_until(80)
purse += state["score"]
add(f"wait-until {PANEL}.currentFrame == 3 4000", "wait 12", f"expect root.totalScore == {purse}",
    f"tap {PANEL}.buy_btn", "wait 2", f"expect {PANEL}.currentFrame == 6", "expect root.gameLevel == 3",
    f"tap {PANEL}.stepper_mc.next_btn", f"tap {PANEL}.stepper_mc.next_btn",
    f"expect {PANEL}.m_Txt.text == 40", f"expect {PANEL}.s_Txt.text == 2", f"expect {PANEL}.total_Txt.text == {purse - 40}",
    "screenshot SHOTS/game_timeshop.png",
    f"tap {PANEL}.buy_btn", "wait 2", f"expect {PANEL}.currentFrame == 7",
    f"tap {PANEL}.yes_btn", f"expect root.totalScore == {purse - 40}", "expect root.mScore == 2",
    "wait-until root.intro_mc.currentFrame == 170 200", "screenshot SHOTS/game_intro.png",
    "tap root.intro_mc.play_btn", "wait 20",
    "expect root.gameLevel == 3", "expect root.gameTime == 152", "expect root.clockRunning == true",
    "expect root.intro_mc.currentFrame == 1",
    "wait 200",
    "# the menu and back: level 3 is kept, the purse is not",
    "tap root.menu_btn", "wait-until root.currentFrame == 2 10", "wait 40",
    "expect root.gameLevel == 3", "expect root.countPlay == 4",
    "tap root.play_btn", "wait 12", f"expect {PANEL}.level_Txt.text == 3", "expect root.totalScore == 0")
check()
open(sys.argv[1], "w").write("\n".join(lines) + "\n")
print(len(lines), "lines; purse", purse)
