"""Stand-in for the host application: the tool's main window.

It does what the host does with the window layer and nothing more: builds the
main window form, lists the stored accounts, opens account windows, and keeps
the window size, the run mode and the chosen account across restarts.
Applying for trials is not part of it.

Like the real host it owns the event loop's error handling: an error that ends
an operation started by a signal (a click, a check's callback) is written to
standard error and reported in the operation log, and the tool goes on.
"""

import fcntl
import os
import re
import shlex
import signal
import socket
import sqlite3
import sys
import time
import traceback

from PyQt5 import QtCore, QtGui, QtWidgets

from app.until import BASE_DIR, DB, base_dir_cause, base_dir_problem

# The settings store opens its file as it is imported; below a base folder it
# cannot use, that would end this import in a traceback before main() could
# say why. The window modules come only once the folder passed.
BASE_DIR_PROBLEM = base_dir_problem()
if BASE_DIR_PROBLEM is None:
    from app import deskform, profilepanel, conf

VALIDITY_UNKNOWN = "未验证"
# In the base folder: one tool per folder, or each would keep its own stale
# list of the accounts they share.
LOCK_NAME = "trialdesk.lock"
EXIT_CANNOT_START = 2
EXIT_SETTINGS_NOT_SAVED = 1
# Qt's own bound of a widget's size: a stored size beyond it was never one
# the window had, and Qt's int would overflow on it.
LARGEST_SIZE = (1 << 24) - 1
# In characters: names up to about this long show whole in the chooser, longer
# ones are cut there and shown whole in its list and tooltip.
CHOOSER_WIDTH = 14


def masked_cookie(cookie):
    """The cookie as the account table shows it: who it is for, not its secret."""
    return re.sub(r"(pt_key=)[^;]*", r"\1***", cookie)


class MainWindow(QtWidgets.QMainWindow):
    # After the window has closed: the tool ends then, whatever other
    # windows (an account window, a web login window) are still open.
    closed = QtCore.pyqtSignal()

    def __init__(self):
        super().__init__()
        self.form = QtWidgets.QWidget()
        self.ui = deskform.Ui_Form()
        self.ui.setupUi(self.form)
        self.setWindowTitle(self.form.windowTitle())
        # The form is wider than many laptop screens: on a smaller screen the
        # window takes what there is and the form scrolls inside it.
        self.formSize = self.form.size()
        self.scrollArea = QtWidgets.QScrollArea(self)
        self.scrollArea.setFrameShape(QtWidgets.QFrame.NoFrame)
        self.scrollArea.setWidgetResizable(True)
        self.scrollArea.setWidget(self.form)
        self.setCentralWidget(self.scrollArea)
        # Its width must not follow the names stored, or one long name
        # widens the whole window past the screen.
        chooser = self.ui.comboBox_2
        chooser.setSizeAdjustPolicy(QtWidgets.QComboBox.AdjustToMinimumContentsLengthWithIcon)
        chooser.setMinimumContentsLength(CHOOSER_WIDTH)
        chooser.currentTextChanged.connect(chooser.setToolTip)
        # Set when the close could not save the window settings: why, in one line.
        self.settingsNotSaved = None
        # Open account windows, kept alive here until they have closed.
        self.accountWindows = []
        # Account windows whose save was asked for and has not yet ended in a
        # stored account, the latest last: an error that leaves a save is
        # shown in the window it came from.
        self.savesUnderway = []

        self.ui.pushButton_7.clicked.connect(self.add_account)
        self.ui.pushButton_15.clicked.connect(self.edit_account)
        self.refresh_accounts()
        self.restore_settings(conf.CONFIG.ui_info())

    # --- accounts -------------------------------------------------------------

    def refresh_accounts(self, keep=None):
        names, cookies, _ = DB.load_users()
        chooser = self.ui.comboBox_2
        current = keep if keep is not None else chooser.currentText()
        chooser.clear()
        chooser.addItems(names)
        for index, name in enumerate(names):
            chooser.setItemData(index, name, QtCore.Qt.ToolTipRole)
        if current in names:
            chooser.setCurrentIndex(names.index(current))

        table = self.ui.tableWidget_5
        table.setRowCount(len(names))
        for row, (name, cookie) in enumerate(zip(names, cookies)):
            for column, value in enumerate((name, masked_cookie(cookie), VALIDITY_UNKNOWN)):
                table.setItem(row, column, QtWidgets.QTableWidgetItem(value))

    def add_account(self):
        self.open_account_window(profilepanel.User())

    def edit_account(self):
        name = self.ui.comboBox_2.currentText()
        if not name:
            QtWidgets.QMessageBox.information(self, "提示", "请先添加账号")
            return
        self.open_account_window(profilepanel.User(name))

    def open_account_window(self, window):
        self.accountWindows = [w for w in self.accountWindows if w.isVisible()]
        self.accountWindows.append(window)
        self.savesUnderway = [w for w in self.savesUnderway if w in self.accountWindows]
        # pressed comes before clicked, which starts the save: an error of
        # that very click is reported while its slot is still running.
        window.pushButton.pressed.connect(self.save_asked)
        window.data.connect(self.account_saved)
        window.show()

    def save_ended(self, window):
        if window in self.savesUnderway:
            self.savesUnderway.remove(window)

    def save_asked(self):
        # The window from the sender: a slot holding the window itself
        # would keep every account window alive for good.
        window = self.sender().window()
        self.save_ended(window)
        self.savesUnderway.append(window)

    def account_saved(self, snapshot, name, renamed, cookie):
        if self.sender() is not None:
            self.save_ended(self.sender())
        self.refresh_accounts(keep=name)
        self.log(f"已保存账号：{name}")

    def log(self, text):
        self.ui.textBrowser.append(f"{time.strftime('%H:%M:%S')} {text}")

    def report_error(self, error):
        text = f"{type(error).__name__}: {error}"
        self.log(f"操作出错，未完成：{text}（详情见终端输出）")
        while self.savesUnderway:
            window = self.savesUnderway.pop()
            if window.isVisible():
                self.show_save_error(window, text)
                break

    @staticmethod
    def show_save_error(window, text):
        # Not exec(): the report is made inside the event loop's error hook,
        # which must return; the box waits on top of the account window,
        # which keeps what was typed.
        box = QtWidgets.QMessageBox(QtWidgets.QMessageBox.Warning, "保存失败",
                                    f"账号未保存：{text}", QtWidgets.QMessageBox.Ok, window)
        box.setAttribute(QtCore.Qt.WA_DeleteOnClose)
        box.setWindowModality(QtCore.Qt.WindowModal)
        box.show()

    # --- interface settings ---------------------------------------------------

    def run_mode_buttons(self):
        return [self.ui.radioButton, self.ui.radioButton_2, self.ui.radioButton_5]

    def available_size(self):
        screen = self.screen() or QtGui.QGuiApplication.primaryScreen()
        return screen.availableGeometry().size()

    def restore_settings(self, row):
        # The whole form where the screen holds it; its minimum may be larger
        # than the size it was drawn at, with this display's fonts.
        size = self.formSize.expandedTo(self.form.minimumSizeHint())
        if row:
            mode, index, width, height = row
            buttons = self.run_mode_buttons()
            if isinstance(mode, int) and 0 <= mode < len(buttons):
                buttons[mode].setChecked(True)
            if isinstance(index, int) and 0 <= index < self.ui.comboBox_2.count():
                self.ui.comboBox_2.setCurrentIndex(index)
            if all(type(value) is int and 0 < value <= LARGEST_SIZE for value in (width, height)):
                size = QtCore.QSize(width, height)
        # A size kept from a larger screen, or written by hand, is fitted to
        # this one.
        self.resize(size.boundedTo(self.available_size()))

    def current_settings(self):
        buttons = self.run_mode_buttons()
        checked = next((i for i, b in enumerate(buttons) if b.isChecked()), 1)
        return {
            "执行方式": checked,
            "列表索引": self.ui.comboBox_2.currentIndex(),
            "宽": self.width(),
            "高": self.height(),
        }

    def closeEvent(self, event):
        try:
            conf.CONFIG.save_ui_config(self.current_settings())
        except (sqlite3.Error, OSError) as error:
            # The store's own failure, not the tool's: main() says so in one
            # line once the window has gone. SQLite's words rarely say why a
            # file cannot be written; the folder's own state does.
            cause = str(error)
            folder = base_dir_cause()
            if folder:
                cause = f"{cause} ({folder})"
            self.settingsNotSaved = f"cannot save the window settings to {conf.CONFIG.configFile}: {cause}"
        finally:
            # Also when the settings could not be saved: the tool ends with
            # its main window.
            for window in self.accountWindows:
                window.close()
            super().closeEvent(event)
            self.closed.emit()


def report_errors_to(window):
    """Installs the event loop's error handling and returns what it replaced.

    Without a hook of its own PyQt aborts the whole process on the first error
    that leaves a slot or a queued callback; the operation that raised has
    ended, everything else (other windows, what was typed) is still intact."""
    previous = sys.excepthook

    def hook(kind, error, trace):
        traceback.print_exception(kind, error, trace, file=sys.stderr)
        try:
            window.report_error(error)
        except Exception:
            # The report must never become a second error of its own; the
            # window may be gone already while the loop winds down.
            traceback.print_exc(file=sys.stderr)

    sys.excepthook = hook
    return previous


def close_on_signals(window, application, signals=(signal.SIGTERM, signal.SIGINT)):
    """Makes SIGTERM and SIGINT close the main window as the user would, so the
    window settings are saved. Returns a function that undoes it.

    Python runs signal handlers only between its own instructions, and inside
    Qt's event loop none run; the wakeup descriptor makes Qt call in."""
    reader, writer = socket.socketpair()
    for end in (reader, writer):
        end.setblocking(False)
    previous_fd = signal.set_wakeup_fd(writer.fileno())
    notifier = QtCore.QSocketNotifier(reader.fileno(), QtCore.QSocketNotifier.Read)

    def drain():
        try:
            while reader.recv(64):
                pass
        except OSError:
            pass

    notifier.activated.connect(drain)

    def close_and_quit():
        window.close()
        # Also ends a message box's loop that may be running.
        application.quit()

    def stop(signum, frame):
        # Through the event loop: a signal that comes before the loop runs
        # would otherwise close the window and quit a loop not yet started.
        QtCore.QTimer.singleShot(0, close_and_quit)

    previous = {signum: signal.signal(signum, stop) for signum in signals}

    def undo():
        for signum, handler in previous.items():
            signal.signal(signum, handler)
        signal.set_wakeup_fd(previous_fd)
        notifier.setEnabled(False)
        reader.close()
        writer.close()

    return undo


def run_command():
    """The command that starts the tool, as typed from the current folder."""
    # The package runs from the build folder below the project's root.
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
    run = os.path.join(root, "scripts", "run")
    if not os.access(run, os.X_OK):
        return shlex.join([sys.executable, "-m", "app"])
    command = os.path.relpath(run, os.path.realpath(os.getcwd()))
    if command.startswith(os.pardir):
        command = run
    elif os.sep not in command:
        # A bare name would be looked for on PATH.
        command = os.path.join(os.curdir, command)
    return shlex.quote(command)


def no_display(reason):
    return (f"no display found ({reason}): run the tool on a desktop, "
            f"or under a virtual display: xvfb-run -a {run_command()}")


def display_missing(argv):
    """Qt aborts the process when it finds no display; say so in one line first."""
    if os.environ.get("QT_QPA_PLATFORM") or "-platform" in argv[1:]:
        return None
    if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
        return None
    return no_display("DISPLAY and WAYLAND_DISPLAY are unset")


def open_application(argv):
    """The QApplication; when Qt cannot open the display (DISPLAY names no
    server), the tool's one line with Qt's reason in it, and the process
    ends as it would without a display.

    Qt reports that as a fatal message and aborts as soon as the message
    handler returns, so the handler is the last place to say it. Qt's other
    messages of the start are held back until it is known which case it is."""
    said = []

    def handler(kind, context, message):
        if kind != QtCore.QtFatalMsg:
            said.append((context.category, message))
            return
        # The platform plugin's first word is its reason; what follows it
        # is Qt's advice to reinstall.
        reason = next((text for category, text in said if category.startswith("qt.qpa")), None)
        display = os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")
        print(no_display(reason or f"cannot open the display {display}"), file=sys.stderr, flush=True)
        os._exit(EXIT_CANNOT_START)

    previous = QtCore.qInstallMessageHandler(handler)
    try:
        application = QtWidgets.QApplication(argv)
    finally:
        QtCore.qInstallMessageHandler(previous)
    for category, message in said:
        print(message if category == "default" else f"{category}: {message}", file=sys.stderr)
    return application


def lock_holder(fd):
    """The process id the lock file names, else None. Only a hint for the
    user: the file may be half written or hold anything at all."""
    try:
        first = os.pread(fd, 32, 0).split(b"\n", 1)[0].strip()
    except OSError:
        return None
    return int(first) if first.isdigit() else None


def lock_base_dir():
    """Holds the base folder's lock for this process: the lock file's open
    descriptor, or the one line of why not.

    The kernel holds the lock (flock) as long as the descriptor is open, so it
    goes with the process however that ends; what the file holds never
    decides. It holds the process id, for the line of a second start."""
    path = os.path.join(BASE_DIR, LOCK_NAME)
    try:
        fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
    except OSError as error:
        return None, (f"cannot use the base folder {BASE_DIR} (TRIALDESK_HOME): "
                      f"cannot create the lock file {path}: {error.strerror}")
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        pid = lock_holder(fd)
        os.close(fd)
        holder = f" (process {pid})" if pid is not None else ""
        return None, (f"the tool already runs with the base folder {BASE_DIR}{holder}: use its window, "
                      "or give this one another folder through TRIALDESK_HOME")
    except OSError as error:
        os.close(fd)
        return None, (f"cannot use the base folder {BASE_DIR} (TRIALDESK_HOME): "
                      f"cannot lock the file {path}: {error.strerror}")
    try:
        os.ftruncate(fd, 0)
        os.pwrite(fd, f"{os.getpid()}\n".encode(), 0)
    except OSError:
        # A full disk costs only the hint; the lock is held all the same.
        pass
    return fd, None


def main(argv=None):
    argv = sys.argv if argv is None else argv
    problem = BASE_DIR_PROBLEM or display_missing(argv)
    if problem:
        print(problem, file=sys.stderr)
        return EXIT_CANNOT_START
    application = open_application(argv)
    lock, problem = lock_base_dir()
    if problem:
        print(problem, file=sys.stderr)
        return EXIT_CANNOT_START
    try:
        window = MainWindow()
        window.closed.connect(application.quit)
        previous_hook = report_errors_to(window)
        undo_signals = close_on_signals(window, application)
        try:
            window.show()
            code = application.exec_()
        finally:
            undo_signals()
            sys.excepthook = previous_hook
        if window.settingsNotSaved:
            print(window.settingsNotSaved, file=sys.stderr)
            return code or EXIT_SETTINGS_NOT_SAVED
        return code
    finally:
        os.close(lock)
