"""Stand-in for the host application: the tool's main window.

It does what the host does with the window layer and nothing more: builds the
main window form, lists the stored accounts, opens account windows, and keeps
the window size, the run mode and the chosen account across restarts.
Applying for trials is not part of it.
"""

import re
import sys
import time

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
        stamp = time.strftime("%H:%M:%S")
        self.ui.textBrowser.append(f"{stamp} 已保存账号：{name}")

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


def main(argv=None):
    application = QtWidgets.QApplication(sys.argv if argv is None else argv)
    window = MainWindow()
    window.show()
    return application.exec_()
