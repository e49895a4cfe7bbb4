"""Shared helpers for the window layer: base directory, account store, icons."""

import ast
import os
import sqlite3
import tempfile
from contextlib import closing

from PyQt5 import QtGui

__all__ = [
    "os",
    "BASE_DIR",
    "DB",
    "AccountStore",
    "AccountError",
    "UnknownAccountError",
    "DuplicateAccountError",
    "BytesIcon",
]


def _base_dir():
    home = os.environ.get("TRIALDESK_HOME")
    if home:
        return os.path.abspath(os.path.expanduser(home))
    data = os.environ.get("XDG_DATA_HOME", "")
    # Relative XDG paths are meant to be ignored.
    if not os.path.isabs(data):
        data = os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(data, "trialdesk")


STORE_NAMES = ("accounts.db", "config.db")


def base_dir_cause(folder=None):
    """Why the tool cannot keep its data below the base folder, the OS's own
    words with the path they are about; None when it can."""
    folder = BASE_DIR if folder is None else folder
    config = os.path.join(folder, "config")
    try:
        os.makedirs(config, mode=0o700, exist_ok=True)
        # Writing is the one test that also meets a read-only mount or an
        # immutable folder, which permission bits do not show (nor do they
        # stop root).
        for where in (folder, config):
            with tempfile.TemporaryFile(dir=where):
                pass
        for name in STORE_NAMES:
            path = os.path.join(config, name)
            if os.path.lexists(path):
                os.close(os.open(path, os.O_RDWR))
    except OSError as error:
        cause = error.strerror or str(error)
        if error.filename is not None:
            cause = f"{cause}: {error.filename}"
        return cause
    return None


def base_dir_problem(folder=None):
    """Why the tool cannot keep its data below the base folder, as one line
    naming the folder and the cause; None when it can."""
    folder = BASE_DIR if folder is None else folder
    cause = base_dir_cause(folder)
    if cause is None:
        return None
    return f"cannot use the base folder {folder} (TRIALDESK_HOME): {cause}"


BASE_DIR = _base_dir()
# Made here for every module that stores below it. A folder that cannot be
# made must not end the import: the host says why in one line before any
# window (base_dir_problem), and a store used anyway fails on its own.
try:
    os.makedirs(os.path.join(BASE_DIR, "config"), mode=0o700, exist_ok=True)
except OSError:
    pass


class AccountError(Exception):
    """Base of the account store's errors."""


class UnknownAccountError(AccountError, KeyError):
    def __init__(self, name):
        super().__init__(name)
        self.name = name

    def __str__(self):
        return f"no account named {self.name!r}"


class DuplicateAccountError(AccountError, ValueError):
    def __init__(self, name):
        super().__init__(name)
        self.name = name

    def __str__(self):
        return f"an account named {self.name!r} already exists"


def _check_text(value, what):
    if not isinstance(value, str):
        raise TypeError(f"{what} must be str, not {type(value).__name__}")
    return value


def _check_name(value, what="account name"):
    if not _check_text(value, what):
        raise ValueError(f"{what} must not be empty")
    return value


def _cookie_of(config):
    try:
        data = ast.literal_eval(config)
    except (ValueError, TypeError, SyntaxError, MemoryError, RecursionError):
        return ""
    if isinstance(data, dict):
        cookie = data.get("cookie", "")
        if isinstance(cookie, str):
            return cookie
    return ""


class AccountStore:
    """Accounts kept in one SQLite file. Each call opens its own connection,
    so the store works from any thread and never holds the file open."""

    _SCHEMA = (
        "CREATE TABLE IF NOT EXISTS accounts ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " 用户名 TEXT NOT NULL UNIQUE,"
        " 界面数据 TEXT NOT NULL,"
        " 配置数据 TEXT NOT NULL)"
    )

    def __init__(self, path):
        self.path = os.fspath(path)

    def _create_file(self):
        # The file holds credentials: it must never exist with wider rights,
        # so it is created 0600 before SQLite writes anything into it.
        try:
            fd = os.open(self.path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        except FileExistsError:
            return
        try:
            os.fchmod(fd, 0o600)  # the umask may have taken owner bits away
        finally:
            os.close(fd)

    def _connect(self):
        self._create_file()
        # Autocommit mode: transactions are opened explicitly where needed.
        conn = sqlite3.connect(self.path, isolation_level=None)
        conn.execute(self._SCHEMA)
        return closing(conn)

    def load_user_data(self, name):
        """Return (name, 界面数据, 配置数据) of one account."""
        with self._connect() as conn:
            row = conn.execute(
                "SELECT 用户名, 界面数据, 配置数据 FROM accounts WHERE 用户名 = ?",
                (name,),
            ).fetchone()
        if row is None:
            raise UnknownAccountError(name)
        return row

    def load_users(self):
        """Return (names, cookies, configs), three lists in insertion order."""
        with self._connect() as conn:
            rows = conn.execute(
                "SELECT 用户名, 配置数据 FROM accounts ORDER BY id"
            ).fetchall()
        names = [name for name, _ in rows]
        configs = [config for _, config in rows]
        return names, [_cookie_of(c) for c in configs], configs

    def save_user_data(self, mapping):
        """Store a new account from {'用户名', '界面数据', '配置数据'}."""
        name = _check_name(mapping["用户名"])
        ui = _check_text(mapping["界面数据"], "界面数据")
        config = _check_text(mapping["配置数据"], "配置数据")
        with self._connect() as conn:
            try:
                conn.execute(
                    "INSERT INTO accounts (用户名, 界面数据, 配置数据) VALUES (?, ?, ?)",
                    (name, ui, config),
                )
            except sqlite3.IntegrityError:
                raise DuplicateAccountError(name) from None

    def update_user_data(self, record):
        """Rewrite the account *old* from (界面数据, 配置数据, new, old)."""
        ui, config, new, old = record
        _check_text(ui, "界面数据")
        _check_text(config, "配置数据")
        _check_name(new, "new account name")
        with self._connect() as conn:
            conn.execute("BEGIN IMMEDIATE")
            try:
                row = conn.execute(
                    "SELECT id FROM accounts WHERE 用户名 = ?", (old,)
                ).fetchone()
                if row is None:
                    raise UnknownAccountError(old)
                try:
                    conn.execute(
                        "UPDATE accounts SET 用户名 = ?, 界面数据 = ?, 配置数据 = ?"
                        " WHERE id = ?",
                        (new, ui, config, row[0]),
                    )
                except sqlite3.IntegrityError:
                    raise DuplicateAccountError(new) from None
            except BaseException:
                conn.execute("ROLLBACK")
                raise
            conn.execute("COMMIT")


DB = AccountStore(os.path.join(BASE_DIR, "config", "accounts.db"))


def BytesIcon(data):
    """Make a QIcon from encoded image bytes (PNG, XPM, ...)."""
    if QtGui.QGuiApplication.instance() is None:
        # A QPixmap without an application aborts the whole process.
        raise RuntimeError("BytesIcon needs a QApplication")
    if isinstance(data, str):
        raise TypeError("BytesIcon needs bytes, not str")
    pixmap = QtGui.QPixmap()
    if not pixmap.loadFromData(bytes(data)) or pixmap.isNull():
        raise ValueError("image data does not make a picture")
    return QtGui.QIcon(pixmap)
