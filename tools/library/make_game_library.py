#!/usr/bin/python3
# Writes assets/library/game.json, the game's clip library: python3 tools/library/make_game_library.py
# With --check it writes nothing and fails when the committed file differs from what it would write.
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

S = {}
INK = "#5B3A29"

def art(name, a, x=0, y=0, **kw):
    # The game's art lives in assets/art/game/.
    # Art of another subsystem is named with its own folder.
    d = {"art": a if a.startswith("crosspromo/") else "game/" + a, "x": x, "y": y}
    if name: d["name"] = name
    d.update(kw)
    return d

def sym(name, s, x=0, y=0, **kw):
    d = {"symbol": s, "x": x, "y": y}
    if name: d["name"] = name
    d.update(kw)
    return d

def txt(name, x, y, w, h, size, align="center", color=INK, bold=True, text=""):
    return {"name": name, "text": text, "x": x, "y": y, "width": w, "height": h, "size": size,
            "align": align, "color": color, "bold": bold, "mouseEnabled": False}

def hitrect(x, y, w, h):
    # Nearly clear plate: a touch target larger than the drawing.
    return {"name": "hit", "shape": "rect", "x": x, "y": y, "w": w, "h": h, "fill": "#FFFFFF", "fillAlpha": 0.01, "hitOnly": True}

def key(frame, children=(), tween=False):
    k = {"frame": frame, "children": list(children)}
    if tween: k["tween"] = True
    return k

# ---------------------------------------------------------------- cupcake layers
BOX = {1: (13, 109, 147, 177), 2: (9, 75, 151, 135), 3: (17, 35, 143, 116), 4: (25, 47, 135, 111), 5: (54, 0, 112, 54)}
PSCALE = {1: 0.71, 2: 0.67, 3: 0.72, 4: 0.86, 5: 1.08}
for L in range(1, 6):
    S[f"Layer{L}"] = {"frames": 7, "stop": list(range(1, 8)), "layers": [
        {"name": "piece", "keys": [key(v, [art("piece", f"p{L}c{v}")]) for v in range(1, 7)] + [key(7)]}]}
    x0, y0, x1, y1 = BOX[L]
    s = PSCALE[L]
    cx, cy = (x0 + x1) / 2 * s, (y0 + y1) / 2 * s
    S[f"PieceButton{L}"] = {"class": "PieceButton", "frames": 6, "stop": list(range(1, 7)), "layers": [
        {"name": "hit", "keys": [key(1, [hitrect(-50, -45, 100, 90)])]},
        {"name": "piece", "keys": [key(v, [art("piece", f"p{L}c{v}", round(-cx, 2), round(-cy, 2), scaleX=s, scaleY=s, hit="none")])
                                   for v in range(1, 7)]}]}
    S[f"Palette{L}"] = {"class": "LayerPalette", "children":
        [art("plate", f"palette{L}", hit="none")] + [sym(f"p{i}", f"PieceButton{L}", 55 + 104 * (i - 1), 45) for i in range(1, 7)]}

# ---------------------------------------------------------------- customers
S["Face"] = {"frames": 4, "stop": [1, 2, 3, 4], "layers": [{"name": "face", "keys": [
    key(1, [art("mood", "face_waiting", hit="none")]), key(2, [art("mood", "face_happy", hit="none")]),
    key(3, [art("mood", "face_impatient", hit="none")]), key(4, [art("mood", "face_unhappy", hit="none")])]}]}
S["DrinkIcon"] = {"frames": 2, "stop": [1, 2], "layers": [{"name": "cup", "keys": [
    key(1, [art("cup", "cup1"), art("drink", "cup1_fill3")]), key(2, [art("cup", "cup2"), art("drink", "cup2_fill3")])]}]}
# The layers as an order bubble shows them: decorations drawn with fewer, bigger pieces and the
# topper enlarged where it stands, so both read at bubble size on a phone.
S["OrderLayer4"] = {"frames": 7, "stop": list(range(1, 8)), "layers": [
    {"name": "piece", "keys": [key(v, [art("piece", f"order_p4c{v}")]) for v in range(1, 7)] + [key(7)]}]}
TOP_SCALE = 1.45
S["OrderLayer5"] = {"frames": 7, "stop": list(range(1, 8)), "layers": [
    {"name": "piece", "keys": [key(v, [art("piece", f"p5c{v}", round(83 - 83 * TOP_SCALE, 2), round(46 - 54 * TOP_SCALE, 2),
                                           scaleX=TOP_SCALE, scaleY=TOP_SCALE)]) for v in range(1, 7)] + [key(7)]}]}
ORDER_LAYER = {1: "Layer1", 2: "Layer2", 3: "Layer3", 4: "OrderLayer4", 5: "OrderLayer5"}
S["OrderPicture"] = {"class": "OrderPicture", "frames": 3, "stop": [1, 2, 3], "layers": [
    {"name": "cupcake", "keys": [key(1, [sym(f"p{L}", ORDER_LAYER[L], -20.8, -23.4, scaleX=0.26, scaleY=0.26) for L in range(1, 6)]),
                                 key(2)]},
    {"name": "drink", "keys": [key(1), key(2, [sym("p", "DrinkIcon", -18.9, -21.84, scaleX=0.42, scaleY=0.42)]), key(3)]}]}
S["OkMark"] = {"children": [art("mark", "ok")]}
S["OrderBubble"] = {"class": "OrderBubble", "children": [
    art("back", "bubble"), sym("server_mc", "OrderPicture", 28, 28), sym("ok_mc", "OkMark", 8, 8, scaleX=1.2, scaleY=1.2, visible=False)]}

def pscale(f):
    return round(1 - (f - 1) / 1211, 5)

S["PatienceBar"] = {"class": "PatienceBar", "frames": 1212, "stop": [1212], "layers": [
    {"name": "frame", "keys": [key(1, [art("frame", "patience_frame")])]},
    {"name": "fill", "keys": [
        key(1, [art("fill", "patience_fill_green", 4, 4, scaleX=1)], tween=True),
        key(926, [art("fill", "patience_fill_green", 4, 4, scaleX=pscale(926))]),
        key(927, [art("fill", "patience_fill_yellow", 4, 4, scaleX=pscale(927))], tween=True),
        key(1124, [art("fill", "patience_fill_yellow", 4, 4, scaleX=pscale(1124))]),
        key(1125, [art("fill", "patience_fill_red", 4, 4, scaleX=pscale(1125))], tween=True),
        key(1212, [art("fill", "patience_fill_red", 4, 4, scaleX=0)])]}]}

BUB_SCALE = 1.2
BUB_LEFT = 90 - 28 * BUB_SCALE
S["CustomerClip"] = {"class": "CustomerClip", "frames": 5, "layers": [
    {"name": "body", "keys": [key(k, [art("body", f"customer{k}")]) for k in range(1, 5)] + [key(5)]},
    {"name": "face", "keys": [key(1, [sym("p", "Face")]), key(5)]},
    {"name": "bar", "keys": [key(1, [sym("jdt_mc", "PatienceBar", 38, 126)]), key(5)]},
    {"name": "bubbles", "keys": [key(1, [art("bubble_pair", "bubble_pair", round(90 - 50 * BUB_SCALE, 2), -66, scaleX=BUB_SCALE, scaleY=BUB_SCALE,
                                             visible=False, hit="none"),
                                         sym("server_mc1", "OrderBubble", BUB_LEFT, -66, scaleX=BUB_SCALE, scaleY=BUB_SCALE),
                                         sym("server_mc2", "OrderBubble", BUB_LEFT + 26.05, -66, scaleX=BUB_SCALE, scaleY=BUB_SCALE)]), key(5)]}]}

# A right serve's coin hops up and flies along an arc into the purse counter of the head-up bar;
# one clip per slot because each starts from its own place. The purse's coin icon sits at (252, 6).
spin = ["coin1", "coin2", "coin3", "coin2"]
PURSE_X, PURSE_Y = 252, 6

def coin_clip(n):
    dx, dy = PURSE_X - (slot_x(n) - 24), PURSE_Y - 190
    keys = [key(1)]
    for i in range(12):
        t = i / 11
        # quadratic arc: up first, then across to the purse
        cx, cy = dx * 0.25, -170
        x = 2 * (1 - t) * t * cx + t * t * dx
        y = 2 * (1 - t) * t * cy + t * t * dy
        sc = round(1.15 - 0.35 * t, 3)
        keys.append(key(2 + 2 * i, [art("coin", spin[i % 4], round(x, 2), round(y, 2), scaleX=sc, scaleY=sc,
                                        alpha=1 if i < 11 else 0.5, hit="none")]))
    keys.append(key(26))
    return {"frames": 26, "stop": [1], "layers": [{"name": "coin", "keys": keys}]}

# A wrong serve shows the lost coins: a big "-5" that floats up from the customer and fades.
minus_keys = [key(1)]
for i in range(10):
    y = round(40 - 14 * i, 2)
    a = round(1 - 0.12 * max(0, i - 5), 3)
    minus_keys.append(key(2 + 2 * i, [
        {"shape": "ellipse", "x": -56, "y": y, "w": 112, "h": 64, "fill": "#FFFFFF", "line": 5, "lineColor": "#D0405A",
         "alpha": a, "mouseEnabled": False},
        txt("minus", -56, y + 2, 112, 60, 44, color="#D0405A", text="-5") | {"alpha": a}]))
minus_keys.append(key(22))
S["PenaltyClip"] = {"frames": 22, "stop": [1], "layers": [{"name": "minus", "keys": minus_keys}]}

S["CustomerSpawner"] = {"class": "CustomerSpawner", "frames": 194}
S["LeaveTimer"] = {"class": "LeaveTimer", "frames": 25}

# ---------------------------------------------------------------- assembly and drinks
S["Tray"] = {"children": [art("plate", "tray")] + [sym(f"p{L}", f"Layer{L}", 20, -166) for L in range(1, 6)]}
S["AssemblyArea"] = {"children": [art("area", "assembly", hit="none")]}
S["Trash"] = {"children": [art("bin", "trash", hit="none")]}
for k in (1, 2):
    S[f"DrinkCup{k}"] = {"class": "DrinkCup", "frames": 10, "stop": [1, 10], "layers": [
        {"name": "stream", "keys": [key(1), key(2, [art("stream", f"stream{k}", 29, -70, scaleY=1.02, hit="none")]), key(10)]},
        {"name": "cup", "keys": [key(1, [art("cup", f"cup{k}")])]},
        {"name": "drink", "keys": [key(1), key(2, [art("drink", f"cup{k}_fill1", hit="none")]),
                                   key(5, [art("drink", f"cup{k}_fill2", hit="none")]),
                                   key(8, [art("drink", f"cup{k}_fill3", hit="none")])]}]}
    S[f"DrinkTap{k}"] = {"class": "DrinkTap", "children": [art("tap", f"tap{k}")]}
S["DrinkStation"] = {"children": [art("cabinet", "station", hit="none"),
                                  sym("tap1", "DrinkTap1", 25, 14), sym("tap2", "DrinkTap2", 165, 14),
                                  sym("p1", "DrinkCup1", 34, 190), sym("p2", "DrinkCup2", 174, 190)]}

# ---------------------------------------------------------------- clock
S["ClockWedge"] = {"children": [art("wedge", "clock_wedge", -38, -38, hit="none")]}
S["ClockHand"] = {"children": [art("hand", "clock_hand", -38, -38, hit="none")]}
clock_layers = [{"name": "face", "keys": [key(1, [art("face", "clock_face")])]}]
for i in range(59):
    clock_layers.append({"name": f"wedge{i + 1}", "keys": [key(i + 2, [sym("w", "ClockWedge", 38, 38, rotation=6 * i)])]})
clock_layers.append({"name": "hand", "keys": [key(1, [sym("hand", "ClockHand", 38, 38, rotation=0)], tween=True),
                                              key(60, [sym("hand", "ClockHand", 38, 38, rotation=354)])]})
S["LevelClock"] = {"class": "LevelClock", "frames": 60, "layers": clock_layers}

# ---------------------------------------------------------------- buttons
for n, a in [("BtnPlay", "btn_play"), ("BtnReplay", "btn_replay"), ("BtnNext", "btn_next"), ("BtnMenu", "btn_menu"),
             ("BtnYes", "btn_yes"), ("BtnNo", "btn_no"), ("BtnPlus", "btn_plus"), ("BtnMinus", "btn_minus"),
             ("BtnTime", "btn_time"), ("BtnPlayBig", "btn_play_big")]:
    S[n] = {"class": "GameButton", "children": [art("icon", a, hit="ellipse")]}
for n, a in [("HudPause", "btn_pause"), ("HudCard", "btn_card"), ("HudMenu", "btn_menu")]:
    S[n] = {"class": "GameButton", "children": [hitrect(0, 0, 90, 90), art("icon", a, 9, 0, scaleX=0.8, scaleY=0.8, hit="none")]}
S["MusicToggle"] = {"frames": 2, "stop": [1, 2], "layers": [
    {"name": "hit", "keys": [key(1, [hitrect(0, 0, 90, 90)])]},
    {"name": "icon", "keys": [key(1, [art("icon", "btn_sound_on", 9, 0, scaleX=0.8, scaleY=0.8, hit="none")]),
                              key(2, [art("icon", "btn_sound_off", 9, 0, scaleX=0.8, scaleY=0.8, hit="none")])]}]}
S["ResumeClip"] = {"class": "ResumeClip", "children": [art("icon", "btn_play", hit="ellipse")]}

S["TimeShopStepper"] = {"class": "TimeShopStepper", "children": [
    sym("prev_btn", "BtnMinus", 0, 0, scaleX=1.2, scaleY=1.2),
    art("clock", "icon_clock", 124, 4, scaleX=2.3, scaleY=2.3, hit="none"),
    sym("next_btn", "BtnPlus", 352, 0, scaleX=1.2, scaleY=1.2)]}

# ---------------------------------------------------------------- the panel
def purse(x, y):
    # A little pile of coins: the purse, as against the single coin of one level.
    return [art(None, "icon_coin", x, y + 14, scaleX=1.5, scaleY=1.5, hit="none"),
            art(None, "icon_coin", x + 22, y + 6, scaleX=1.5, scaleY=1.5, hit="none"),
            art(None, "icon_coin", x + 11, y - 8, scaleX=1.5, scaleY=1.5, hit="none")]

def coin(x, y):
    return art(None, "icon_coin", x, y, scaleX=1.6, scaleY=1.6, hit="none")

def big(name, x, y, w=240):
    return txt(name, x, y, w, 80, 64, align="left")

pages = {
    1: [art(None, "badge_level", 560, 150, scaleX=2.5, scaleY=2.5, hit="none"),
        txt("level_Txt", 578, 182, 124, 90, 64),
        art(None, "icon_star", 500, 340, scaleX=1.8, scaleY=1.8, hit="none"), big("goal_Txt", 590, 336),
        sym("start_btn", "BtnPlay", 570, 460, scaleX=1.55, scaleY=1.55)],
    2: [{"shape": "ellipse", "x": 596, "y": 133, "w": 88, "h": 88, "fill": "#FFDDC2", "line": 4, "lineColor": "#E0A889",
         "mouseEnabled": False},
        art(None, "face_unhappy", 559, 112, scaleX=0.9, scaleY=0.9, hit="none"),
        coin(500, 258), big("income_Txt", 590, 256),
        *purse(490, 350), big("total_Txt", 590, 348),
        sym("replay_btn", "BtnReplay", 570, 460, scaleX=1.55, scaleY=1.55)],
    3: [art(None, "icon_star", 470, 140, scaleX=2.2, scaleY=2.2, hit="none"),
        art(None, "icon_star", 590, 120, scaleX=2.4, scaleY=2.4, hit="none"),
        art(None, "icon_star", 714, 140, scaleX=2.2, scaleY=2.2, hit="none"),
        coin(500, 258), big("income_Txt", 590, 256),
        *purse(490, 350), big("total_Txt", 590, 348),
        sym("menu_btn", "BtnMenu", 370, 470, scaleX=1.3, scaleY=1.3),
        sym("buy_btn", "BtnTime", 582, 470, scaleX=1.3, scaleY=1.3),
        sym("next_btn", "BtnNext", 794, 470, scaleX=1.3, scaleY=1.3)],
    4: [art(None, "btn_pause", 565, 170, scaleX=1.66, scaleY=1.66, hit="none"),
        sym("resume_btn", "BtnPlay", 550, 380, scaleX=2, scaleY=2)],
    5: [art(None, "card_howto", 320, 150, hit="none"),
        sym("resume_mc", "ResumeClip", 570, 450, scaleX=1.55, scaleY=1.55)],
    6: [*purse(480, 160), big("total_Txt", 580, 158),
        sym("stepper_mc", "TimeShopStepper", 400, 262),
        txt("s_Txt", 632, 276, 110, 80, 64, align="left"),
        coin(490, 396), big("m_Txt", 580, 394),
        sym("buy_btn", "BtnYes", 570, 480, scaleX=1.45, scaleY=1.45)],
    7: [art(None, "icon_clock", 470, 170, scaleX=2.2, scaleY=2.2, hit="none"), big("s_Txt", 580, 176),
        coin(480, 300), big("m_Txt", 580, 300),
        sym("yes_btn", "BtnYes", 400, 440, scaleX=1.55, scaleY=1.55),
        sym("no_btn", "BtnNo", 740, 440, scaleX=1.55, scaleY=1.55)],
}
panel_layers = [{"name": "card", "keys": [key(1, [art("card", "panel", 230, 104)]), key(8)]}]
panel_layers.append({"name": "page", "keys": [key(p, pages.get(p, [])) for p in range(1, 9)]})
S["GamePanel"] = {"class": "GamePanel", "frames": 8, "stop": list(range(1, 9)), "layers": panel_layers}

S["PanelOverlay"] = {"class": "PanelOverlay", "frames": 20, "stop": [10, 20], "layers": [
    {"name": "dim", "keys": [
        key(1, [art("dim", "dim", alpha=0, visible=False)]),
        key(2, [art("dim", "dim", alpha=0)], tween=True),
        key(10, [art("dim", "dim", alpha=1)]),
        key(11, [art("dim", "dim", alpha=1)], tween=True),
        key(19, [art("dim", "dim", alpha=0.1)]),
        key(20, [art("dim", "dim", alpha=0, visible=False)])]},
    {"name": "panel", "keys": [
        key(1, [sym("panel_mc", "GamePanel", 0, 768, visible=False)]),
        key(2, [sym("panel_mc", "GamePanel", 0, 640)], tween=True),
        key(10, [sym("panel_mc", "GamePanel", 0, 0)]),
        key(11, [sym("panel_mc", "GamePanel", 0, 0)], tween=True),
        key(20, [sym("panel_mc", "GamePanel", 0, 768, visible=False)])]}]}

# ---------------------------------------------------------------- level intro
RIB_X, RIB_Y, RIB_UP = 320, 170, -260
S["LevelIntro"] = {"class": "LevelIntro", "frames": 185, "stop": [1, 170], "layers": [
    {"name": "dim", "keys": [key(1), key(2, [art("dim", "dim", alpha=0)], tween=True), key(10, [art("dim", "dim", alpha=1)]),
                             key(171, [art("dim", "dim", alpha=1)], tween=True), key(185, [art("dim", "dim", alpha=0)])]},
    {"name": "ribbon", "keys": [key(1),
                                key(2, [art("ribbon", "intro", RIB_X, RIB_UP, hit="none")], tween=True),
                                key(20, [art("ribbon", "intro", RIB_X, RIB_Y, hit="none")]),
                                key(171, [art("ribbon", "intro", RIB_X, RIB_Y, hit="none")], tween=True),
                                key(185, [art("ribbon", "intro", RIB_X, RIB_UP, hit="none")])]},
    {"name": "number", "keys": [key(1),
                                key(2, [txt("level_Txt", RIB_X + 140, RIB_UP + 95, 360, 90, 72, color="#FFFFFF")], tween=True),
                                key(20, [txt("level_Txt", RIB_X + 140, RIB_Y + 95, 360, 90, 72, color="#FFFFFF")]),
                                key(171, [txt("level_Txt", RIB_X + 140, RIB_Y + 95, 360, 90, 72, color="#FFFFFF")], tween=True),
                                key(185, [txt("level_Txt", RIB_X + 140, RIB_UP + 95, 360, 90, 72, color="#FFFFFF")])]},
    {"name": "coming", "keys": [key(1),
                                key(150, [art("grow", "btn_play_big", 620, 520, scaleX=0.2, scaleY=0.2, hit="none")], tween=True),
                                key(169, [art("grow", "btn_play_big", 540, 440, hit="none")]), key(170)]},
    {"name": "button", "keys": [key(1), key(170, [sym("play_btn", "BtnPlayBig", 540, 440)]), key(171)]}]}

# ---------------------------------------------------------------- menu and preloader
S["TitleBoard"] = {"children": [art("board", "title_board", -320, -275, hit="none"),
                                txt("name_Txt", -250, -48, 500, 100, 62, text="Cupcake Shop")]}
S["LoadBarFill"] = {"children": [art("fill", "loadbar_fill")]}
S["LoadBar"] = {"children": [sym("bar", "LoadBarFill")]}
dots = []
for i in range(3):
    c = lambda a, f, tw=True: key(f, [{"name": "dot", "shape": "ellipse", "x": 246 + 44 * i, "y": 10, "w": 24, "h": 24,
                                        "fill": "#FF8FB1", "alpha": a}], tween=tw)
    dots.append({"name": f"dot{i}", "keys": [c(0.45, 1), c(1, 6 + 6 * i), c(0.45, 14 + 6 * i), c(0.45, 36, False)]})
S["LoadingDots"] = {"frames": 36, "layers": dots}
S["BarContent"] = {"frames": 2, "stop": [1, 2], "layers": [
    {"name": "back", "keys": [key(1, [art("back", "loadbar_frame")])]},
    {"name": "bar", "keys": [key(1, [sym("loadbar", "LoadBar", 8, 8), txt("Loader_txt", 220, -76, 200, 70, 52)]),
                             key(2, [sym("waiting", "LoadingDots")])]}]}

# ---------------------------------------------------------------- GameRoot
def slot_x(n):
    return 120 + 208 * (n - 1)

play = [art("shop", "bg_shop", hit="none")]
play += [sym(f"person_mc{n}", "CustomerClip", slot_x(n) - 90, 140) for n in range(1, 7)]
play += [art("counter", "counter", 0, 290), art("topbar", "topbar", 0, 0)]
play += [art("levelBadge", "badge_level", 8, -2, hit="none"), txt("level_Txt", 10, 8, 60, 44, 30),
         art("goalPill", "hud_pill", 80, 6, hit="none"), art("goalIcon", "icon_star", 84, 8, hit="none"),
         txt("goal_Txt", 128, 8, 104, 44, 32),
         art("coinPill", "hud_pill", 250, 6, hit="none"), art("coinIcon", "icon_coin", 254, 8, hit="none"),
         txt("score_Txt", 298, 8, 104, 44, 32),
         sym("timeControl_mc", "LevelClock", 602, 0),
         sym("pause_btn", "HudPause", 990, 0), sym("cd_btn", "HudCard", 1090, 0), sym("menu_btn", "HudMenu", 1190, 0)]
# Five rows of 100 x 90 touch targets fill the lower half from the counter top down.
play += [sym(f"palette{L}_mc", f"Palette{L}", 5, 304 + 92 * (5 - L)) for L in range(1, 6)]
play += [sym("hit_mc", "AssemblyArea", 642, 412), sym("rush_mc", "Trash", 890, 600), sym("yl_mc", "DrinkStation", 992, 412),
         sym("tray_mc", "Tray", 653.1, 623)]
for n in range(1, 7):
    S[f"CoinClip{n}"] = coin_clip(n)
play += [sym(f"coin_mc{n}", f"CoinClip{n}", slot_x(n) - 24, 190) for n in range(1, 7)]
play += [sym(f"minus_mc{n}", "PenaltyClip", slot_x(n), 120) for n in range(1, 7)]
play += [sym("spawner_mc", "CustomerSpawner", -200, -200)]

# The privacy settings widget's holder, in the menu's lower left corner, clear of the play button.
S["PrivacyTxtMc"] = {"class": "PrivacyTxtHolder", "frames": 1}

# The more-games button of the menu: a picture of game tiles that needs no reading.
S["MoreGamesButton"] = {"class": "MoreGamesButton", "children": [sym("more_btn", "MoreGamesBtnFace")]}
S["MoreGamesBtnFace"] = {"children": [art("icon", "crosspromo/more_games_btn")]}

S["GameRoot"] = {"class": "GameRoot", "frames": 5, "labels": {"start": 2, "game": 4}, "layers": [
    {"name": "screens", "keys": [
        key(1, [art("preloaderBg", "bg_preloader", hit="none"), sym("bar_content", "BarContent", 320, 560)]),
        key(2, [art("menuBg", "bg_menu", hit="none"), sym("title_mc", "TitleBoard", 640, -200),
                sym("play_btn", "BtnPlayBig", 540, 430), sym("privacyTxtMc", "PrivacyTxtMc", 40, 720),
                sym("moreGames_mc", "MoreGamesButton", 1060, 440)]),
        key(4, play),
        key(5)]},
    {"name": "sound", "keys": [key(1), key(2, [sym("music_mc", "MusicToggle", 1150, 20, scaleX=1.2, scaleY=1.2)]),
                               key(4, [sym("music_mc", "MusicToggle", 890, 0)]), key(5)]},
    {"name": "front", "keys": [key(1), key(4, [sym("intro_mc", "LevelIntro"), sym("panelOverlay_mc", "PanelOverlay")]),
                               key(5)]}]}

out = json.dumps({"symbols": S}, indent=1)
path = os.path.join(ROOT, "assets", "library", "game.json")
if "--check" in sys.argv[1:]:
    with open(path) as f:
        if f.read() != out:
            print(f"{path} is not what tools/library/make_game_library.py writes: run it and commit the result")
            sys.exit(1)
    print(path, "is up to date:", len(S), "symbols")
else:
    with open(path, "w") as f:
        f.write(out)
    print(len(S), "symbols")
