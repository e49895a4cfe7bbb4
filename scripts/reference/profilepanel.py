"""The account settings window written as plain Python, making the same calls
in the same order as app.profilepanel: the pure-Python side of the paired
benchmark."""
import ast

from PyQt5.Qt import *

from app.resource import Icons
from app.until import BytesIcon, DB
from .profileform import Ui_Form
from app.webjd import WebJD
from app.engine import CheckCookie, CheckWskey

# QRegExp reads the reversed range "_-+" as "+" to "_", which lets ":", ";",
# "?", "[" and "]" into the fields.
CREDENTIAL_PATTERN = r"^[A-Za-z0-9`~!@#$%^&*()_-+=<>,.\\/]+$"


class User(QWidget, Ui_Form):
    data = pyqtSignal(list, str, bool, str)

    def __init__(self, user=None, *args, **kwargs):
        super(User, self).__init__(*args, **kwargs)
        self.setupUi(self)
        self.setWindowFlag(Qt.WindowStaysOnTopHint, True)
        self.user = user
        # Before any handler exists, so restoring runs none of them.
        if self.user:
            self.load_user_data()
        self.kindCheckBoxs = []
        self.lineEdit.setValidator(QRegExpValidator(QRegExp(CREDENTIAL_PATTERN), self))
        self.lineEdit_2.setValidator(QRegExpValidator(QRegExp(CREDENTIAL_PATTERN), self))
        for i in range(1, 18):
            self.kindCheckBoxs.append(getattr(self, "checkBox_%d" % i))
        self.init_kind_signal()
        self.setWindowIcon(BytesIcon(Icons.user))
        action = QAction(BytesIcon(Icons.cookie), "从网页获取cookie", self)
        action.triggered.connect(self.add_user_cookie)
        self.lineEdit_2.addAction(action, QLineEdit.TrailingPosition)
        for edit in self.findChildren(QLineEdit):
            if edit.objectName() != "qt_spinbox_lineedit":
                edit.setClearButtonEnabled(True)
        self.pushButton.clicked.connect(self.save_user_data)
        self.lineEdit_4.setInputMask("00000000000;")
        self.lineEdit_5.setInputMask("0000-00-00;")
        self.lineEdit_7.setInputMask("0000-00-00;")
        self.cookieAvailable = False
        self.cookieChecked = False
        self.wskeyAvailable = False
        self.wskeyChecked = False
        self.pushButton_2.clicked.connect(self.check_wskey)
        self.pushButton_3.clicked.connect(self.check_cookie)
        self.statusbar = QStatusBar()
        self.layout().addWidget(self.statusbar)

    def load_user_data(self):
        self.lineEdit_8.setText(self.user)
        uiData = ast.literal_eval(DB.load_user_data(self.user)[1].strip(" \t"))
        for i, cbx in enumerate(self.findChildren(QCheckBox)):
            cbx.setCheckState(uiData[0][i])
        for i, sbx in enumerate(self.findChildren(QSpinBox)):
            sbx.setValue(uiData[1][i])
        for i, line in enumerate(self.findChildren(QLineEdit)):
            line.setText(uiData[2][i])
        self.groupBox_3.setChecked(uiData[3])
        for i, combox in enumerate(self.findChildren(QComboBox)):
            combox.setCurrentIndex(uiData[4][i])
        for i, fitter in enumerate(self.findChildren(QPlainTextEdit)):
            fitter.setPlainText(uiData[5][i])
        for i, rbx in enumerate(self.findChildren(QRadioButton)):
            rbx.setChecked(uiData[6][i])

    def check_cookie(self):
        cookie = self.lineEdit_2.text()
        if not cookie:
            QMessageBox.information(self, "错误", "请先填写cookie")
            return

        def result(available):
            self.cookieAvailable = available
            if available:
                QMessageBox.information(self, "有效", "cookie有效")
            else:
                QMessageBox.information(self, "无效", "cookie无效或格式不正确")

        self.verifyCookie = CheckCookie(cookie, result=result)
        self.verifyCookie.start()

    def check_wskey(self):
        wskey = self.lineEdit.text()
        if not wskey:
            QMessageBox.information(self, "错误", "请先填写wskey")
            return

        def error():
            QMessageBox.information(self, "错误", "wskey无效或出现其他错误")

        def success(cookie):
            self.lineEdit_2.setText(cookie)
            self.cookieAvailable = True
            QMessageBox.information(self, "成功", "wskey有效，并已更新cookie")

        self.checkWskey = CheckWskey(wskey, info=self.statusbar.showMessage, err=error, success=success)
        self.checkWskey.start()

    def save_user_data(self):
        """
        保存账号信息
        :return:
        """
        # True from the start of a background check until its save has ended:
        # clicks in between are ignored, so one request never writes two records.
        if getattr(self, "savePending", False):
            return
        user = self.lineEdit_8.text()
        cookie = self.lineEdit_2.text()
        wskey = self.lineEdit.text()
        allUser, _, _ = DB.load_users()
        # An account no longer stored goes in as a new one, so nothing typed is lost.
        stored = True
        if self.user:
            stored = self.user in allUser
            if stored:
                allUser.remove(self.user)
        if user in allUser:
            QMessageBox.information(self, "错误", "已存在同名配置，请重新命名！")
            return
        if not user:
            QMessageBox.information(self, "账户为空", "请输入自定义的账户名称")
            return
        if not cookie and not wskey:
            QMessageBox.information(self, "cookie为空", "请输入正确的cookie或wskey")
            return

        def get_ui_data():
            return [
                [cbx.checkState() for cbx in self.findChildren(QCheckBox)],
                [sbx.value() for sbx in self.findChildren(QSpinBox)],
                [line.text() for line in self.findChildren(QLineEdit)],
                self.groupBox_3.isChecked(),
                [combox.currentIndex() for combox in self.findChildren(QComboBox)],
                [fitter.toPlainText() for fitter in self.findChildren(QPlainTextEdit)],
                [rbx.isChecked() for rbx in self.findChildren(QRadioButton)],
            ]

        def get_user_data():
            config = {
                "cookie": self.lineEdit_2.text(),
                "wskey": wskey,
                "选择分类": [box.text() for box in self.kindCheckBoxs[:-1] if box.isChecked()],
                "自动入会": self.groupBox_3.isChecked(),
                "价格筛选": self.checkBox_18.isChecked(),
                "付费筛选": self.checkBox_19.isChecked(),
                "价格范围": [self.spinBox_1.value(), self.spinBox_2.value()],
                "付费范围": [self.spinBox_3.value(), self.spinBox_4.value()],
            }
            # An assignment, not a dict display: the state is read before the text.
            filters = config["过滤设置"] = {}
            for box in (self.checkBox, self.checkBox_20, self.checkBox_21, self.checkBox_22):
                filters[box.text()] = box.isChecked()
            config["排序设置"] = self.buttonGroup_3.checkedButton().text()
            config["入会信息"] = {
                "v_sex": self.comboBox.currentText(),
                "v_birthday": self.lineEdit_5.text(),
                "v_name": self.lineEdit_3.text(),
                "v_phone": self.lineEdit_4.text(),
                "v_child_nickname": self.lineEdit_6.text(),
                "v_child_sex": self.comboBox_2.currentText(),
                "v_child_birthday": self.lineEdit_7.text(),
            }
            config["启用白名单"] = self.checkBox_25.isChecked()
            config["白名单"] = self.plainTextEdit.toPlainText()
            config["启用黑名单"] = self.checkBox_26.isChecked()
            config["黑名单"] = self.plainTextEdit_2.toPlainText()
            config["申请间隔"] = 0 if self.radioButton_2.isChecked() else self.spinBox_5.value()
            config["数量控制"] = self.buttonGroup_2.checkedButton().text()
            return config

        def save_data():
            config = get_user_data()
            uiData = get_ui_data()
            renamed = user != self.user
            if not self.user or not stored:
                DB.save_user_data({"用户名": user, "界面数据": str(uiData), "配置数据": str(config)})
                renamed = False
            else:
                DB.update_user_data((str(uiData), str(config), user, self.user))
            self.data.emit(uiData, user, renamed, self.lineEdit_2.text())
            self.close()

        if self.cookieAvailable:
            save_data()
            return

        def error():
            self.savePending = False
            QMessageBox.information(self, "错误", "wskey无效或出现其他错误")

        def success(cookie):
            try:
                self.lineEdit_2.setText(cookie)
                self.cookieAvailable = True
                self.statusbar.showMessage("已从wskey更新cookie")
                QMessageBox.information(self, "成功", "自动更新已失效的cookie")
                save_data()
            finally:
                self.savePending = False

        def cookie_result(available):
            try:
                if available:
                    save_data()
                    self.savePending = False
                elif wskey:
                    self.checkWskey = CheckWskey(wskey, info=self.statusbar.showMessage, err=error, success=success)
                    self.checkWskey.start()
                else:
                    self.savePending = False
                    QMessageBox.information(self, "无效", "cookie无效或格式不正确")
            except BaseException:
                # A save whose step raises has ended as well.
                self.savePending = False
                raise

        # Pending before the check exists: a check may report from start().
        self.savePending = True
        try:
            self.checkCookie = CheckCookie(cookie, result=cookie_result)
            self.checkCookie.start()
        except BaseException:
            self.savePending = False
            raise

    def add_user_cookie(self):
        def add_cookie(user, cookie):
            self.verified = True
            if not self.lineEdit_8.text():
                self.lineEdit_8.setText(user)
            self.lineEdit_2.clear()
            self.lineEdit_2.setText(cookie)

        self.web = WebJD(cookie=add_cookie)
        self.web.show()

    def init_kind_signal(self):
        """
        初始化种类筛选信号
        :return:
        """
        def select(checked):
            state = 1 if checked else 0
            for box in self.kindCheckBoxs[:-1]:
                box.setChecked(state)

        def state_changed():
            kn = []
            for box in self.kindCheckBoxs[:-1]:
                kn.append(box.checkState())
            total = sum(kn)
            if total == 0:
                self.checkBox_17.setCheckState(0)
            elif total == 2 * (len(self.kindCheckBoxs) - 1):
                self.checkBox_17.setCheckState(2)
            else:
                self.checkBox_17.setCheckState(1)

        self.checkBox_17.clicked.connect(select)
        for box in self.kindCheckBoxs[:-1]:
            box.stateChanged.connect(state_changed)
