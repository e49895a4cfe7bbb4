"""What every extension module of the package shares: its entry point and module attributes."""
import importlib
import importlib.util
import os
import pathlib
import subprocess
import sys
import traceback

import pytest

import app
import app.until

PACKAGE_DIR = pathlib.Path(app.__file__).parent
LIBRARIES = sorted(PACKAGE_DIR.glob("*.so"))


@pytest.fixture
def conf_base(tmp_path, monkeypatch):
    (tmp_path / "config").mkdir()
    monkeypatch.setattr(app.until, "BASE_DIR", str(tmp_path))
    monkeypatch.delitem(sys.modules, "app.conf", raising=False)
    yield
    sys.modules.pop("app.conf", None)
    sys.modules.pop("conf", None)


@pytest.mark.parametrize("library", LIBRARIES, ids=lambda p: p.name.split(".")[0])
def test_entry_point_is_the_only_exported_symbol(library):
    out = subprocess.run(["nm", "-D", "--defined-only", str(library)], capture_output=True, text=True, check=True)
    symbols = [line.split()[-1] for line in out.stdout.splitlines() if line.strip()]
    assert symbols == ["PyInit_" + library.name.split(".")[0]]


def test_attributes_of_a_module_imported_from_the_package(conf_base):
    conf = importlib.import_module("app.conf")
    library = next(PACKAGE_DIR.glob("conf.*.so"))
    expected_file = str(library.parent) + os.sep + "conf.py"
    assert conf.__name__ == "app.conf"
    assert conf.__file__ == expected_file
    assert conf.__spec__.origin == expected_file
    assert conf.__spec__.has_location is True
    assert conf.__cached__ is None
    assert conf.__package__ == "app"
    assert sys.modules["app.conf"] is conf


def test_bare_name_when_imported_outside_the_package(conf_base, monkeypatch):
    monkeypatch.syspath_prepend(str(PACKAGE_DIR))
    conf = importlib.import_module("conf")
    assert conf.__name__ == "conf"
    assert conf.__file__ == str(PACKAGE_DIR) + os.sep + "conf.py"
    assert sys.modules["conf"] is conf


def conf_frames(failure):
    conf_file = str(PACKAGE_DIR / "conf.py")
    return [f.name for f in traceback.extract_tb(failure.tb) if f.filename == conf_file]


def test_failing_body_leaves_no_module_and_keeps_its_traceback(tmp_path, monkeypatch):
    monkeypatch.setattr(app.until, "BASE_DIR", str(tmp_path / "absent"))
    monkeypatch.delitem(sys.modules, "app.conf", raising=False)
    with pytest.raises(Exception) as failure:
        importlib.import_module("app.conf")
    assert "app.conf" not in sys.modules
    assert failure.value.__class__.__module__ == "sqlite3"
    # The error arrives as raised, from the statement and the method it left.
    assert conf_frames(failure) == ["<module>", "__init__"]


@pytest.mark.parametrize("entered", [True, False], ids=["entered by the caller", "not entered"])
def test_failing_body_takes_itself_out_of_the_module_table(tmp_path, monkeypatch, entered):
    # Run directly, not through the import statement, whose own clean-up would
    # hide a module that stayed behind.
    monkeypatch.setattr(app.until, "BASE_DIR", str(tmp_path / "absent"))
    monkeypatch.delitem(sys.modules, "app.conf", raising=False)
    spec = importlib.util.find_spec("app.conf")
    module = importlib.util.module_from_spec(spec)
    if entered:
        sys.modules["app.conf"] = module
    try:
        with pytest.raises(Exception) as failure:
            spec.loader.exec_module(module)
        assert failure.value.__class__.__module__ == "sqlite3"
        assert "app.conf" not in sys.modules
    finally:
        sys.modules.pop("app.conf", None)


def test_body_may_find_itself_in_the_module_table(conf_base):
    # The body runs with the module entered even when exec'd directly.
    spec = importlib.util.find_spec("app.conf")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    assert sys.modules["app.conf"] is module


def test_reimport_after_failure_gives_a_new_working_module(conf_base, tmp_path, monkeypatch):
    monkeypatch.setattr(app.until, "BASE_DIR", str(tmp_path / "absent"))
    with pytest.raises(Exception):
        importlib.import_module("app.conf")
    monkeypatch.setattr(app.until, "BASE_DIR", str(tmp_path))
    assert importlib.import_module("app.conf").CONFIG.ui_info() is None


# Each module is imported in a sub-interpreter of a child process, once on its
# own and once after the main interpreter has imported it. The interpreter's
# way to make one has moved between releases.
IN_SUBINTERPRETER = """
import importlib, sys
for name in ("concurrent.interpreters", "_interpreters", "_xxsubinterpreters"):
    try:
        interpreters = importlib.import_module(name)
        break
    except ImportError:
        pass
else:
    print("no sub-interpreters")
    sys.exit()
if {first_in_main!r}:
    importlib.import_module("app.{module}")
code = '''
import sys
sys.path.insert(0, {build!r})
try:
    import app.{module}
    outcome = "imported"
except ImportError as error:
    outcome = str(error)
with open({out!r}, "w") as out:
    out.write(outcome)
'''
if hasattr(interpreters, "create") and hasattr(interpreters.create(), "exec"):
    interpreters.create().exec(code)
else:
    interpreters.run_string(interpreters.create(), code)
print(open({out!r}).read())
"""


@pytest.mark.parametrize("first_in_main", [False, True], ids=["alone", "after-main"])
@pytest.mark.parametrize("module", ["conf", "profileform", "deskform", "profilepanel"])
def test_refused_in_a_subinterpreter(tmp_path, module, first_in_main):
    (tmp_path / "config").mkdir()
    script = IN_SUBINTERPRETER.format(module=module, first_in_main=first_in_main, build=str(PACKAGE_DIR.parent),
                                      out=str(tmp_path / "outcome"))
    env = dict(os.environ, TRIALDESK_HOME=str(tmp_path), PYTHONPATH=str(PACKAGE_DIR.parent))
    done = subprocess.run([sys.executable, "-P", "-c", script], env=env, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    if done.stdout.strip() == "no sub-interpreters":
        pytest.skip("this interpreter offers no way to make a sub-interpreter")
    assert done.stdout.strip() == f"module app.{module} does not support loading in subinterpreters"


def test_failed_from_import_raises_as_the_statement(qapp, monkeypatch):
    import app.engine
    import app.profilepanel  # noqa: F401  (its imports are loaded; only its own import runs again)
    monkeypatch.delattr(app.engine, "CheckWskey")
    monkeypatch.delitem(sys.modules, "app.profilepanel")
    with pytest.raises(ImportError) as expected:
        exec("from app.engine import CheckWskey", {})
    with pytest.raises(ImportError) as failure:
        importlib.import_module("app.profilepanel")
    got, want = failure.value, expected.value
    assert (str(got), got.name, got.path) == (str(want), want.name, want.path)
    assert got.name == "app.engine" and got.path == app.engine.__file__
    assert "app.profilepanel" not in sys.modules
