"""Stand-in for the host application: the tool's main window.

It does what the host does with the window layer and nothing more: builds the
main window form, lists the stored accounts, opens account windows, and keeps
the window size, the run mode and the chosen account across restarts.
Applying for trials is not part of it.

Like the real host it owns the event loop's error handling: an error that ends
an operation started by a signal (a click, a check's callback) is written to
standard error and reported in the operation log, and the tool goes on.
"""

import os
import re
import signal
import socket
import sys
import time
import traceback

from PyQt5 import QtCore, QtWidgets

from app import deskform, profilepanel, conf
from app.until import DB

VALIDITY_UNKNOWN = "未验证"


def masked_cookie(cookie):
    """The cookie as the account table shows it: who it is for, not its secret."""
    return re.sub(r"(pt_key=)[^;]*", r"\1***", cookie)


class MainWindow(QtWidgets.QMainWindow):
    def __init__(self):
        super().__init__()
        self.form = QtWidgets.QWidget(self)
        self.ui = deskform.Ui_Form()
        self.ui.setupUi(self.form)
        self.setCentralWidget(self.form)
        self.setWindowTitle(self.form.windowTitle())
        # Open account windows, kept alive here until they have closed.
        self.accountWindows = []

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
        window.data.connect(self.account_saved)
        window.show()

    def account_saved(self, snapshot, name, renamed, cookie):
        self.refresh_accounts(keep=name)
        self.log(f"已保存账号：{name}")

    def log(self, text):
        self.ui.textBrowser.append(f"{time.strftime('%H:%M:%S')} {text}")

    def report_error(self, error):
        self.log(f"操作出错，未完成：{type(error).__name__}: {error}（详情见终端输出）")

    # --- interface settings ---------------------------------------------------

    def run_mode_buttons(self):
        return [self.ui.radioButton, self.ui.radioButton_2, self.ui.radioButton_5]

    def restore_settings(self, row):
        if not row:
            return
        mode, index, width, height = row
        buttons = self.run_mode_buttons()
        if isinstance(mode, int) and 0 <= mode < len(buttons):
            buttons[mode].setChecked(True)
        if isinstance(index, int) and 0 <= index < self.ui.comboBox_2.count():
            self.ui.comboBox_2.setCurrentIndex(index)
        if isinstance(width, int) and isinstance(height, int) and width > 0 and height > 0:
            self.resize(width, height)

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
        conf.CONFIG.save_ui_config(self.current_settings())
        for window in self.accountWindows:
            window.close()
        super().closeEvent(event)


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


def display_missing(argv):
    """Qt aborts the process when it finds no display; say so in one line first."""
    if os.environ.get("QT_QPA_PLATFORM") or "-platform" in argv[1:]:
        return None
    if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
        return None
    return ("no display found (DISPLAY and WAYLAND_DISPLAY are unset): run the tool on a desktop, "
            "or under a virtual display: xvfb-run -a scripts/run")


def main(argv=None):
    argv = sys.argv if argv is None else argv
    problem = display_missing(argv)
    if problem:
        print(problem, file=sys.stderr)
        return 2
    application = QtWidgets.QApplication(argv)
    window = MainWindow()
    previous_hook = report_errors_to(window)
    undo_signals = close_on_signals(window, application)
    try:
        window.show()
        return application.exec_()
    finally:
        undo_signals()
        sys.excepthook = previous_hook
