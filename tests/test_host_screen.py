"""The main window on real screens of the sizes people use (Xvfb): it lies
within the screen whatever the account names and the stored size, shows the
whole form where the screen holds it, and scrolls where it does not. Each run
is the host's own main() in a child process."""
import json
import os
import pathlib
import sqlite3
import subprocess
import sys

import pytest

from conftest import BUILD, xvfb_display

from app.until import AccountStore

DRIVER = pathlib.Path(__file__).with_name("drivers") / "host_screen.py"
SHOTS = BUILD / "screenshots"
SMALL, LARGE = "1366x768x24", "1600x1000x24"


@pytest.fixture(scope="module")
def screens():
    """One Xvfb server per screen size, shared by this module's runs."""
    with xvfb_display(SMALL) as small, xvfb_display(LARGE) as large:
        yield {SMALL: small, LARGE: large}


def base_folder(tmp_path, names=(), stored=None):
    home = tmp_path / "home"
    (home / "config").mkdir(parents=True)
    store = AccountStore(home / "config" / "accounts.db")
    for name in names:
        store.save_user_data({"用户名": name, "界面数据": "{}", "配置数据": "{}"})
    if stored is not None:
        with sqlite3.connect(home / "config" / "config.db") as settings:
            settings.execute("CREATE TABLE 界面数据(执行方式 INT, 列表索引 INT, 宽 INT, 高 INT)")
            settings.execute("INSERT INTO 界面数据 VALUES (1, 0, ?, ?)", stored)
    return home


def saved_size(home):
    with sqlite3.connect(home / "config" / "config.db") as settings:
        [row] = settings.execute("SELECT 宽, 高 FROM 界面数据").fetchall()
    return list(row)


def run_tool(display, home, shot=None):
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", TRIALDESK_HOME=str(home),
               PYTHONPATH=str(BUILD))
    done = subprocess.run([sys.executable, str(DRIVER), *([str(shot)] if shot else [])], env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "Traceback" not in done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


def assert_within_screen(seen):
    x, y, width, height = seen["frame"]
    sx, sy, screen_width, screen_height = seen["screen"]
    assert sx <= x and sy <= y and x + width <= sx + screen_width and y + height <= sy + screen_height, seen


LONG = "长" * 12 + "x" * 120


@pytest.mark.parametrize("screen", [SMALL, LARGE])
@pytest.mark.parametrize("names, stored", [
    ((), None),
    (("测试账号", LONG), None),
    (("y" * 300,), None),
    (("测试账号",), (100000, 100000)),
    (("测试账号",), (3000000000, 700)),
], ids=["no accounts", "132-character name", "300-character name", "100000x100000", "3000000000x700"])
def test_the_main_window_lies_within_the_screen_and_every_control_can_be_reached(
        screens, tmp_path, screen, names, stored):
    home = base_folder(tmp_path, names, stored)
    seen = run_tool(screens[screen], home)
    assert_within_screen(seen)
    # A long name is cut in the chooser, never lost: the list and the tooltip
    # hold it whole.
    assert seen["chooser_items"] == list(names)
    if names:
        assert seen["chooser_tooltip"] == names[0]
    assert seen["chooser_width"] < 400
    if screen == LARGE:
        # The whole form, without a scroll bar.
        assert seen["size"][0] >= seen["form_minimum"][0] and seen["size"][1] >= seen["form_minimum"][1]
        assert seen["scroll_bars"] == [False, False]
        assert seen["control_visible_at_start"]
    else:
        assert seen["size"][0] >= 0.95 * seen["screen"][2]
        assert seen["scroll_bars"][0] and not seen["control_visible_at_start"]
        assert seen["control_reached"], seen["control"]
    # The size the window really had.
    assert saved_size(home) == seen["size"]


@pytest.mark.parametrize("screen", [SMALL, LARGE])
def test_the_windows_size_does_not_depend_on_the_account_names(screens, tmp_path, screen):
    sizes = [run_tool(screens[screen], base_folder(tmp_path / label, names))["size"]
             for label, names in (("none", ()), ("short", ("测试账号",)), ("long", (LONG, "y" * 300)))]
    assert sizes[0] == sizes[1] == sizes[2]


@pytest.fixture(scope="module")
def size_of_a_first_start(screens, tmp_path_factory):
    return run_tool(screens[LARGE], base_folder(tmp_path_factory.mktemp("first")))["size"]


@pytest.mark.parametrize("stored", [
    (0, 0), (-1400, 700), (1400, -700), (0, 700),
    ("wide", "high"), (1400.5, 700.5), (None, None), (b"\x05\x78", 700), (3000000000, 700), (1400, 1 << 40),
], ids=repr)
def test_a_stored_size_that_is_no_size_is_ignored(screens, size_of_a_first_start, tmp_path, stored):
    seen = run_tool(screens[LARGE], base_folder(tmp_path, stored=stored))
    assert seen["size"] == size_of_a_first_start


@pytest.mark.parametrize("stored, expected", [
    ((1200, 700), [1200, 700]),
    ((100000, 100000), [1600, 1000]),
    ((2500, 600), [1600, 600]),
    ((1200, 5000), [1200, 1000]),
], ids=["fits", "both too large", "too wide", "too high"])
def test_a_stored_size_comes_back_fitted_to_the_screen(screens, tmp_path, stored, expected):
    seen = run_tool(screens[LARGE], base_folder(tmp_path, stored=stored))
    assert seen["size"] == expected
    assert_within_screen(seen)


def test_screenshot_of_the_main_window_on_a_laptop_screen(screens, tmp_path):
    SHOTS.mkdir(parents=True, exist_ok=True)
    shot = SHOTS / "main-window-1366x768.png"
    run_tool(screens[SMALL], base_folder(tmp_path, ("测试账号", LONG)), shot)
    assert shot.stat().st_size > 10_000
