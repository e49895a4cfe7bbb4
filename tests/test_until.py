import os
import stat
import subprocess
import sys
from pathlib import Path

import pytest

from app import until
from app.resource import Icons
from app.until import AccountStore, BytesIcon, DuplicateAccountError, UnknownAccountError

# The directory holding the `app` package under test (source tree or build).
ROOT = Path(until.__file__).resolve().parents[1]


def config(cookie, **extra):
    return str({"cookie": cookie, **extra})


@pytest.fixture
def store(tmp_path):
    return AccountStore(tmp_path / "accounts.db")


@pytest.fixture
def two(store):
    store.save_user_data({"用户名": "alice", "界面数据": "ui-a", "配置数据": config("ck-a")})
    store.save_user_data({"用户名": "bob", "界面数据": "ui-b", "配置数据": config("ck-b")})
    return store


def snapshot(store):
    names = store.load_users()[0]
    return store.load_users(), [tuple(store.load_user_data(n)) for n in names]


def test_round_trip_and_rename_keep_order(two):
    assert two.load_users() == (["alice", "bob"], ["ck-a", "ck-b"], [config("ck-a"), config("ck-b")])
    assert tuple(two.load_user_data("bob")) == ("bob", "ui-b", config("ck-b"))

    two.update_user_data(("ui-a2", config("ck-a2", n=1), "carol", "alice"))
    names, cookies, configs = two.load_users()
    assert names == ["carol", "bob"]
    assert cookies == ["ck-a2", "ck-b"]
    assert configs[0] == config("ck-a2", n=1)
    assert two.load_user_data("carol")[1] == "ui-a2"
    with pytest.raises(LookupError):
        two.load_user_data("alice")


def test_update_without_rename(two):
    two.update_user_data(("ui-b2", config("ck-b2"), "bob", "bob"))
    assert two.load_user_data("bob")[1] == "ui-b2"
    assert two.load_users()[1] == ["ck-a", "ck-b2"]


def test_writes_are_committed(two, tmp_path):
    fresh = AccountStore(tmp_path / "accounts.db")
    assert fresh.load_users()[0] == ["alice", "bob"]


@pytest.mark.parametrize(
    "action, error, name",
    [
        (lambda s: s.load_user_data("nobody"), UnknownAccountError, "nobody"),
        (lambda s: s.update_user_data(("x", "{}", "zed", "nobody")), UnknownAccountError, "nobody"),
        (lambda s: s.save_user_data({"用户名": "bob", "界面数据": "x", "配置数据": "{}"}),
         DuplicateAccountError, "bob"),
        (lambda s: s.update_user_data(("x", config("x"), "bob", "alice")), DuplicateAccountError, "bob"),
    ],
    ids=["load-unknown", "update-unknown", "save-duplicate", "rename-onto-other"],
)
def test_errors_name_the_account_and_change_nothing(two, action, error, name):
    before = snapshot(two)
    with pytest.raises(error) as info:
        action(two)
    assert name in str(info.value)
    assert snapshot(two) == before


def test_unknown_account_is_a_lookup_error(store):
    with pytest.raises(KeyError):
        store.load_user_data("x")


@pytest.mark.parametrize(
    "text, cookie",
    [
        (str({"cookie": "pt_pin=a;pt_key=b;", "x": [1]}), "pt_pin=a;pt_key=b;"),
        (str({"other": 1}), ""),
        (str(["cookie"]), ""),
        ("{'cookie': ", ""),
        ("", ""),
        (str({"cookie": 5}), ""),
    ],
)
def test_cookie_read_from_configuration(store, text, cookie):
    store.save_user_data({"用户名": "u", "界面数据": "", "配置数据": text})
    assert store.load_users()[1] == [cookie]


def test_configuration_is_never_evaluated(store, tmp_path):
    marker = tmp_path / "evaluated"
    store.save_user_data({"用户名": "u", "界面数据": "", "配置数据": f"open({str(marker)!r}, 'w')"})
    assert store.load_users()[1] == [""]
    assert not marker.exists()


def test_values_stored_verbatim(store):
    name = "o'brien\"; DROP TABLE accounts; --"
    ui = "{'a': \"b\"}; DELETE FROM accounts;"
    cfg = config("pt_pin=x';--;pt_key=\"y\";")
    store.save_user_data({"用户名": name, "界面数据": ui, "配置数据": cfg})
    assert tuple(store.load_user_data(name)) == (name, ui, cfg)
    store.update_user_data((ui + "'", cfg, name + "'", name))
    assert store.load_users() == ([name + "'"], ["pt_pin=x';--;pt_key=\"y\";"], [cfg])


def test_file_is_owner_only_despite_permissive_umask(tmp_path):
    path = tmp_path / "accounts.db"
    old = os.umask(0)
    try:
        store = AccountStore(path)
        store.save_user_data({"用户名": "u", "界面数据": "", "配置数据": "{}"})
    finally:
        os.umask(old)
    assert stat.S_IMODE(path.stat().st_mode) == 0o600


def run_import(env_overrides, tmp_path):
    env = {k: v for k, v in os.environ.items() if k not in ("TRIALDESK_HOME", "XDG_DATA_HOME")}
    env.update(HOME=str(tmp_path / "home"), PYTHONPATH=str(ROOT), **env_overrides)
    code = "import app.until as u; print(u.BASE_DIR); print(u.DB.path)"
    out = subprocess.run([sys.executable, "-c", code], env=env, cwd=tmp_path,
                         capture_output=True, text=True, check=True).stdout.splitlines()
    return Path(out[0]), Path(out[1])


@pytest.mark.parametrize(
    "env, expected",
    [
        ({"TRIALDESK_HOME": "{tmp}/td", "XDG_DATA_HOME": "{tmp}/xdg"}, "td"),
        ({"XDG_DATA_HOME": "{tmp}/xdg"}, "xdg/trialdesk"),
        ({"XDG_DATA_HOME": "relative/xdg"}, "home/.local/share/trialdesk"),
        ({}, "home/.local/share/trialdesk"),
    ],
    ids=["override", "xdg", "relative-xdg-ignored", "default"],
)
def test_base_dir_setting_creates_config(tmp_path, env, expected):
    env = {k: v.format(tmp=tmp_path) for k, v in env.items()}
    base, db_path = run_import(env, tmp_path)
    assert base == tmp_path / expected
    assert (base / "config").is_dir()
    assert db_path == base / "config" / "accounts.db"


def test_star_import_exports_exactly_all():
    namespace = {}
    exec("from app.until import *", namespace)
    namespace.pop("__builtins__")
    assert set(namespace) == set(until.__all__)
    assert {"os", "BASE_DIR", "DB", "BytesIcon", "AccountStore"} <= set(namespace)
    assert namespace["os"] is os
    assert isinstance(namespace["DB"], AccountStore)


@pytest.mark.parametrize("data", [Icons.user, Icons.cookie], ids=["user", "cookie"])
def test_bytes_icon_from_resources(qapp, data):
    assert isinstance(data, bytes)
    assert not BytesIcon(data).isNull()


@pytest.mark.parametrize("junk", [b"", b"not an image", Icons.user[:40]], ids=["empty", "text", "truncated"])
def test_bytes_icon_rejects_junk(qapp, junk):
    with pytest.raises(ValueError):
        BytesIcon(junk)
