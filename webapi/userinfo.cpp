/*
 * Reads and writes four value records (user, user config, service, client update) as JSON. Each
 * record's text overloads go through readText, which parses the text and passes the root object to
 * that record's object reader. The object readers return at once on a non-object, so bad input
 * leaves a record as it was. Constructors reset fields through reInit before any reading, and the
 * default constructors also register the type with Qt's meta-type system. Writers build an object
 * key by key; the config and service records share one builder between their UTF-8 and UTF-16
 * outputs.
 */
#include "webapi/userinfo.h"

#include <QCoreApplication>

#include "wbcommon/json_writer.h"
#include "webapi/portavo_const.h"
#include "webapi/record_json.h"

using portavo::qs;

namespace {

// Parses a text and hands its root object to the record's object reader.
template <typename Record>
void readText(Record& r, const QString& text) {
    // The same template serves every record type, since each one names its object reader
    // unpackeFromJson. A parse failure returns before the record is touched.
    JsonDocument doc;
    if (!doc.parse(text.toUtf8().toStdString())) return;
    const JsonObject root = doc.root();
    if (portavo::isObject(root)) r.unpackeFromJson(root);
}

// Both toJsonWString methods use this to get UTF-16 from the built QString.
std::u16string wide(const QString& s) {
    return s.toStdU16String();
}

}  // namespace

// --- CUserInfo --------------------------------------------------------------

CUserInfo::CUserInfo() {
    // This runs on every default construction, not once per process, so the type can be used by
    // name in Qt's meta-object system, such as in queued signal connections.
    qRegisterMetaType<CUserInfo>("CUserInfo");
    reInit();
}

// This constructor does not register the type. Resetting first matters when o is not an object:
// the record then keeps its defaults, with sex at -1. An object lacking "sex" instead gives sex 0.
CUserInfo::CUserInfo(const JsonObject& o) {
    reInit();
    unpackeFromJson(o);
}

void CUserInfo::reInit() {
    // Without this copy, the assignment below would zero the achievement counters along with
    // everything else.
    const Achievement kept = achievement;
    *this = CUserInfo(Defaults{});
    achievement = kept;
}

void CUserInfo::unpackeFromJson(const JsonObject& o) {
    if (!portavo::isObject(o)) return;
    // Every key below overwrites its field, even when absent, because a missing key reads as 0 or
    // "". The exceptions are achievement, handled below, and reserved, which is never read.
    role = o.getInt("role");
    sex = o.getInt("sex");
    uid = o.getInt64("uid");
    name = o.getString("name");
    nick = o.getString("nick");
    // displayName is the only UTF-16 field here; the other texts are read as UTF-8.
    displayName = o.getWString("displayName");
    avatar = o.getString("avatar");
    mobile = o.getString("mobile");
    desc = o.getString("desc");
    school = o.getString("school");
    grade = o.getInt("grade");
    subject = o.getInt("subject");
    starLevel = o.getInt("starLevel");
    seniority = o.getInt("seniority");
    price = o.getInt("price");
    // Written as 0 or 1; the literal true reads as paid too.
    const JsonObject paid = o.member("isPaid");
    // For example, 1 or -3 reads as true, while 0, false, "1" or a missing key reads as false. The
    // writer emits 0 or 1, which this reads back unchanged.
    isPaid = paid.type() == wbjson::kNodeTrue ||
             (paid.type() == wbjson::kNodeNumber && paid.toInt64() != 0);
    attachUid = o.getInt64("attachUid");
    createTime = o.getInt64("createTime");
    lastModified = o.getInt64("lastModified");
    password = o.getString("password");
    // If "achievement" is absent, the counters keep their previous values, which fits reInit
    // keeping them. If it lacks "classHour", only the three top-level counters change.
    if (const JsonObject a = o.member("achievement"); a.isValid()) {
        achievement.lessonTime = a.getInt("lessonTime");
        achievement.studentCount = a.getInt("studentCount");
        achievement.teacherCount = a.getInt("teacherCount");
        if (const JsonObject h = a.member("classHour"); h.isValid()) {
            ClassHour& c = achievement.classHour;
            c.totalPayLesson = h.getInt("totalPayLesson");
            c.totalGiftLesson = h.getInt("totalGiftLesson");
            c.totalMakeUpLesson = h.getInt("totalMakeUpLesson");
            c.spendPayLesson = h.getInt("spendPayLesson");
            c.spendGiftLesson = h.getInt("spendGiftLesson");
            c.spendMakeUpLesson = h.getInt("spendMakeUpLesson");
        }
    }
    officialIntroduct = o.getString("officialIntroduct");
}

void CUserInfo::unpackeFromJson(const std::string& text) {
    readText(*this, QString::fromStdString(text));
}

void CUserInfo::unpackeFromJson(const QString& text) {
    readText(*this, text);
}

std::string CUserInfo::toJsonString() const {
    // Every key the reader uses is written, in a fixed order. reserved is not written.
    JSonObject w;
    w.addNumber("role", role);
    w.addNumber("sex", sex);
    w.addNumber("uid", uid);
    w.addString("name", qs(name));
    w.addString("nick", qs(nick));
    w.addString("displayName", qs(displayName));
    w.addString("avatar", qs(avatar));
    w.addString("mobile", qs(mobile));
    w.addString("desc", qs(desc));
    w.addString("school", qs(school));
    w.addNumber("grade", grade);
    w.addNumber("subject", subject);
    w.addNumber("starLevel", starLevel);
    w.addNumber("seniority", seniority);
    w.addNumber("price", price);
    w.addNumber("isPaid", isPaid ? 1 : 0);
    w.addNumber("attachUid", attachUid);
    w.addNumber("createTime", createTime);
    w.addNumber("lastModified", lastModified);
    w.addString("password", qs(password));
    // The nested objects are built from the inside out. classHour's text goes into achievement
    // through addRaw, then achievement goes into w, so each lands as an object rather than as a
    // quoted string.
    JSonObject hour;
    const ClassHour& c = achievement.classHour;
    hour.addNumber("totalPayLesson", c.totalPayLesson);
    hour.addNumber("totalGiftLesson", c.totalGiftLesson);
    hour.addNumber("totalMakeUpLesson", c.totalMakeUpLesson);
    hour.addNumber("spendPayLesson", c.spendPayLesson);
    hour.addNumber("spendGiftLesson", c.spendGiftLesson);
    hour.addNumber("spendMakeUpLesson", c.spendMakeUpLesson);
    JSonObject a;
    a.addNumber("lessonTime", achievement.lessonTime);
    a.addNumber("studentCount", achievement.studentCount);
    a.addNumber("teacherCount", achievement.teacherCount);
    a.addRaw("classHour", hour.toQString());
    w.addRaw("achievement", a.toQString());
    w.addString("officialIntroduct", qs(officialIntroduct));
    return w.toStdString();
}

std::string CUserInfo::getRoleName() const {
    static const char* const names[] = {"parents", "student", "teacher", "classteacher", "sales"};
    // role 3 gives names[2], "teacher". 0, 6 or any negative role gives "unknown". The range check
    // keeps the index inside the five-entry table.
    const char* n = role >= 1 && role <= 5 ? names[role - 1] : "unknown";
    // The lookup uses the "QObject" context; with no matching translation loaded, Qt returns the
    // English source text.
    return QCoreApplication::translate("QObject", n).toStdString();
}

std::string CUserInfo::getGradeName() const {
    // The global qualifier calls the free function of the same name, not this member, which would
    // recurse.
    return ::getGradeName(grade);
}

std::string CUserInfo::getSubjectName() const {
    return ::getSubjectName(subject);
}

// --- CUserConfig ------------------------------------------------------------

CUserConfig::CUserConfig() {
    qRegisterMetaType<CUserConfig>("CUserConfig");
    reInit();
}

CUserConfig::CUserConfig(const JsonObject& o) {
    reInit();
    unpackeFromJson(o);
}

void CUserConfig::reInit() {
    liveType = 0;
    onLiveView = false;
    liveViewNote.clear();
    // isNULL for this record follows this flag, not the field values.
    isNULL_ = true;
}

void CUserConfig::unpackeFromJson(const JsonObject& o) {
    if (!portavo::isObject(o)) return;
    liveType = o.getInt("liveType");
    onLiveView = o.getBool("onLiveView");
    liveViewNote = o.getString("liveViewNote");
    // The flag clears after any object read, even one in which every key is missing.
    isNULL_ = false;
}

void CUserConfig::unpackeFromJson(const std::string& text) {
    readText(*this, QString::fromStdString(text));
}

void CUserConfig::unpackeFromJson(const QString& text) {
    readText(*this, text);
}

namespace {

// Sharing this builder keeps the narrow and wide texts identical in content.
QString userConfigJson(const CUserConfig& c) {
    JSonObject w;
    w.addNumber("liveType", c.liveType);
    w.addString("liveViewNote", qs(c.liveViewNote));
    w.addBool("onLiveView", c.onLiveView);
    return w.toQString();
}

}  // namespace

std::string CUserConfig::toJsonString() const {
    return userConfigJson(*this).toStdString();
}

std::u16string CUserConfig::toJsonWString() const {
    return wide(userConfigJson(*this));
}

// --- CServiceInfo -----------------------------------------------------------

CServiceInfo::CServiceInfo() {
    qRegisterMetaType<CServiceInfo>("CServiceInfo");
    reInit();
}

CServiceInfo::CServiceInfo(const JsonObject& o) {
    reInit();
    unpackeFromJson(o);
}

// isNULL follows uid, so after this reset the record reports null.
void CServiceInfo::reInit() {
    role = 0;
    uid = createTime = lastModified = attachUid = 0;
    name.clear();
    nick.clear();
    displayName.clear();
    avatar.clear();
    mobile.clear();
    desc.clear();
    wechat.clear();
}

void CServiceInfo::unpackeFromJson(const JsonObject& o) {
    if (!portavo::isObject(o)) return;
    role = o.getInt("role");
    uid = o.getInt64("uid");
    createTime = o.getInt64("createTime");
    lastModified = o.getInt64("lastModified");
    attachUid = o.getInt64("attachUid");
    // name, nick, displayName and wechat are read as UTF-16; avatar, mobile and desc as UTF-8.
    name = o.getWString("name");
    nick = o.getWString("nick");
    displayName = o.getWString("displayName");
    avatar = o.getString("avatar");
    mobile = o.getString("mobile");
    desc = o.getString("desc");
    wechat = o.getWString("wechat");
}

void CServiceInfo::unpackeFromJson(const std::string& text) {
    readText(*this, QString::fromStdString(text));
}

void CServiceInfo::unpackeFromJson(const QString& text) {
    readText(*this, text);
}

namespace {

// The key order here differs from the read order. This has no effect on reading, which looks keys
// up by name.
QString serviceInfoJson(const CServiceInfo& s) {
    JSonObject w;
    w.addNumber("role", s.role);
    w.addNumber("uid", s.uid);
    w.addString("name", qs(s.name));
    w.addString("nick", qs(s.nick));
    w.addString("displayName", qs(s.displayName));
    w.addString("avatar", qs(s.avatar));
    w.addString("mobile", qs(s.mobile));
    w.addString("desc", qs(s.desc));
    w.addString("wechat", qs(s.wechat));
    w.addNumber("attachUid", s.attachUid);
    w.addNumber("createTime", s.createTime);
    w.addNumber("lastModified", s.lastModified);
    return w.toQString();
}

}  // namespace

std::string CServiceInfo::toJsonString() const {
    return serviceInfoJson(*this).toStdString();
}

std::u16string CServiceInfo::toJsonWString() const {
    return wide(serviceInfoJson(*this));
}

// --- CUpdateInfo ------------------------------------------------------------

CUpdateInfo::CUpdateInfo() {
    qRegisterMetaType<CUpdateInfo>("CUpdateInfo");
    reInit();
}

CUpdateInfo::CUpdateInfo(const JsonObject& o) {
    reInit();
    unpackeFromJson(o);
}

// isNULL for update records follows versionId, so a reset or an object without "versionId" reports
// null.
void CUpdateInfo::reInit() {
    platform = 0;
    versionId = publishTime = updateTime = forceVerId = pakSize = 0;
    appId.clear();
    appName.clear();
    downloadUrl.clear();
    version.clear();
    upgradeInfo.clear();
    memo.clear();
    md5.clear();
}

void CUpdateInfo::unpackeFromJson(const JsonObject& o) {
    if (!portavo::isObject(o)) return;
    platform = o.getInt("platform");
    versionId = o.getInt64("versionId");
    publishTime = o.getInt64("publishTime");
    updateTime = o.getInt64("updateTime");
    forceVerId = o.getInt64("forceVerId");
    pakSize = o.getInt64("pakSize");
    appId = o.getString("appId");
    appName = o.getString("appName");
    downloadUrl = o.getString("downloadUrl");
    version = o.getString("version");
    upgradeInfo = o.getString("upgradeInfo");
    memo = o.getString("memo");
    md5 = o.getString("md5");
}

void CUpdateInfo::unpackeFromJson(const std::string& text) {
    readText(*this, QString::fromStdString(text));
}

void CUpdateInfo::unpackeFromJson(const QString& text) {
    readText(*this, text);
}

std::string CUpdateInfo::toJsonString() const {
    // Writes the same thirteen keys the reader takes, numbers first, then texts.
    JSonObject w;
    w.addNumber("platform", platform);
    w.addNumber("versionId", versionId);
    w.addNumber("publishTime", publishTime);
    w.addNumber("updateTime", updateTime);
    w.addNumber("forceVerId", forceVerId);
    w.addNumber("pakSize", pakSize);
    w.addString("appId", qs(appId));
    w.addString("appName", qs(appName));
    w.addString("downloadUrl", qs(downloadUrl));
    w.addString("version", qs(version));
    w.addString("upgradeInfo", qs(upgradeInfo));
    w.addString("memo", qs(memo));
    w.addString("md5", qs(md5));
    return w.toStdString();
}
