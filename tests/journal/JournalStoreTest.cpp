// The journal on both engines: a run's record begun, extended and completed, read back whole; the lists with
// their filters; records left open; what the database hands back taken as untrusted; errors as messages.
#include "JournalTestSupport.h"

#include "journal/TJournal.h"
#include "journal/WriterIdentity.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

namespace rv::journal::test {
namespace {

using JournalStoreTest = EngineTest;

// A record with the given serial, technician and start, ended with the given points.
int64_t AddRun(TJournal& j, const std::string& serial, const std::string& technician, int64_t startedUtcMs,
               const std::vector<SVerificationPoint>& points, bool completed = true)
{
    SVerificationRecord r = SampleRecord();
    r.Meter.Serial = serial;
    r.Technician = technician;
    r.Started = {startedUtcMs, 180};
    const int64_t id = j.Begin(r);
    for (const SVerificationPoint& p : points) j.AppendPoint(id, p);
    SRunEnd end;
    end.Ended = {startedUtcMs + 600000, 180};
    end.Completed = completed;
    end.StopReason = completed ? "" : "Поверка остановлена оператором";
    j.Complete(id, end);
    return id;
}

TEST_P(JournalStoreTest, RecordBegunExtendedAndCompletedReadsBackWhole)
{
    TJournal j(location_);
    EXPECT_EQ(j.SchemaVersion(), 2);
    SVerificationRecord r = SampleRecord();
    r.Reverse = false;
    r.ExtraInfo = true;
    const int64_t id = j.Begin(r);
    EXPECT_EQ(r.Id, id);
    EXPECT_EQ(r.RunId.size(), 36u);

    const std::vector<SVerificationPoint> points = SamplePoints();
    ASSERT_EQ(points.size(), 4u);
    for (size_t i = 0; i < points.size(); ++i) {
        j.AppendPoint(id, points[i]);
        const auto during = j.Get(id);
        ASSERT_TRUE(during);
        EXPECT_EQ(during->State, ERunState::InProgress);
        EXPECT_EQ(during->Points.size(), i + 1);
    }
    const std::string protocol = ReferenceProtocol("one-path-forward.txt");
    j.SaveProgress(id, protocol, {1, 0, 0});
    SRunEnd end;
    end.Ended = {1714548300500, 180};
    end.Completed = true;
    end.Protocol = protocol;
    end.Line = {3, 2, 1};
    const SVerdict verdict = j.Complete(id, end);
    EXPECT_EQ(verdict.State, ERunState::Passed);
    EXPECT_EQ(verdict.Outcome, "");

    const auto back = j.Get(id);
    ASSERT_TRUE(back);
    const SVerificationRecord& b = *back;
    EXPECT_EQ(b.Id, id);
    EXPECT_EQ(b.RunId, r.RunId);
    EXPECT_EQ(b.State, ERunState::Passed);
    EXPECT_EQ(b.Started.UtcMs, 1714547700000);
    EXPECT_EQ(b.Started.OffsetMinutes, 180);
    ASSERT_TRUE(b.Ended);
    EXPECT_EQ(b.Ended->UtcMs, 1714548300500);
    EXPECT_EQ(b.Technician, "Петрова А. С.");
    EXPECT_EQ(b.Workstation, "Стенд 2");
    EXPECT_EQ(b.ProgramVersion, "0.1");
    EXPECT_EQ(b.Port, "/dev/ttyUSB0");
    EXPECT_EQ(b.Meter.Serial, "21345");
    EXPECT_EQ(b.Meter.ModuleNumber, 1);
    EXPECT_EQ(b.Meter.Execution, 7);
    EXPECT_EQ(b.Meter.SoftwareVersion, "2.14");
    EXPECT_EQ(b.Meter.Model, "Ривант-М");
    EXPECT_EQ(b.Meter.Modification, "исполнение 07");
    EXPECT_EQ(b.Meter.ManufactureYear, 2019);
    EXPECT_EQ(b.Sensor.Designation, "FS/A FS-25S");
    EXPECT_EQ(b.Sensor.Type, "FSA");
    EXPECT_EQ(b.Sensor.Serial, "1001");
    EXPECT_DOUBLE_EQ(b.Sensor.Diameter, 0.025);
    EXPECT_EQ(b.Sensor.QVmax, "12");
    EXPECT_EQ(b.Sensor.Kfs, "1,0012");
    EXPECT_FALSE(b.Reverse);
    EXPECT_TRUE(b.ExtraInfo);
    EXPECT_EQ(b.Protocol, protocol);
    EXPECT_EQ(b.Line.Repetitions, 3);
    EXPECT_EQ(b.Line.Timeouts, 2);
    EXPECT_EQ(b.Line.ChecksumFailures, 1);
    EXPECT_EQ(b.Conditions.AirTemperature, 21.5);
    EXPECT_EQ(b.Conditions.Humidity, 48.0);
    EXPECT_EQ(b.Conditions.Pressure, 100.4);
    EXPECT_EQ(b.VerificationType, EVerificationType::Periodic);
    EXPECT_EQ(b.Owner, "ООО «Теплосеть»");
    ASSERT_EQ(b.Points.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(b.Points[i].Nominal, points[i].Nominal);
        EXPECT_EQ(b.Points[i].Set, points[i].Set);
        EXPECT_EQ(b.Points[i].Measured, points[i].Measured);
        EXPECT_EQ(b.Points[i].RelativeError, points[i].RelativeError);
        EXPECT_EQ(b.Points[i].AllowedError, points[i].AllowedError);
        EXPECT_EQ(b.Points[i].Verdict, EPointVerdict::Pass);
    }
    EXPECT_EQ(j.IntegrityProblems(), "");
}

TEST_P(JournalStoreTest, VerdictsOfFailingAndStoppedRunsAndClosedRecordsRefuseMore)
{
    TJournal j(location_);
    std::vector<SVerificationPoint> points = SamplePoints();
    points[2].RelativeError = "-3,001";  // allowed 3,0
    const int64_t failed = AddRun(j, "1", "A", 1000, points);
    const auto f = j.Get(failed);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->State, ERunState::Failed);
    EXPECT_NE(f->Outcome.find("прямое направление, 0,2400 м3/ч"), std::string::npos) << f->Outcome;
    EXPECT_EQ(f->Points[2].Verdict, EPointVerdict::Fail);

    const int64_t stopped = AddRun(j, "1", "A", 2000, {SamplePoints()[0]}, false);
    EXPECT_EQ(j.Get(stopped)->State, ERunState::Stopped);
    EXPECT_EQ(j.Get(stopped)->Outcome, "Поверка остановлена оператором");

    EXPECT_THROW(j.AppendPoint(stopped, points[0]), EJournalError);
    EXPECT_THROW(j.Complete(failed, SRunEnd{}), EJournalError);
    try {
        j.AppendPoint(999999, points[0]);
        FAIL() << "a point of a missing record was taken";
    } catch (const EJournalError& e) {
        EXPECT_NE(std::string(e.what()).find("нет записи №999999"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(j.Get(999999));
    EXPECT_EQ(j.Get(stopped)->Points.size(), 1u);

    SConditions c{19.0, 55.5, std::nullopt, "вибрация отсутствует"};
    j.SetConditions(stopped, c);
    const auto s = j.Get(stopped);
    EXPECT_EQ(s->Conditions.AirTemperature, 19.0);
    EXPECT_FALSE(s->Conditions.Pressure);
    EXPECT_EQ(s->Conditions.Other, "вибрация отсутствует");
    EXPECT_THROW(j.SetConditions(999999, c), EJournalError);

    // The meter's details the technician adds for the registry, and cleared again; the conditions stay.
    SRecordDetails details{"ТС-07", "ТС-07-25", 2021, EVerificationType::First, "АО «Теплосеть»"};
    j.SetDetails(stopped, details);
    const auto d = j.Get(stopped);
    EXPECT_EQ(d->Meter.Model, "ТС-07");
    EXPECT_EQ(d->Meter.Modification, "ТС-07-25");
    EXPECT_EQ(d->Meter.ManufactureYear, 2021);
    EXPECT_EQ(d->VerificationType, EVerificationType::First);
    EXPECT_EQ(d->Owner, "АО «Теплосеть»");
    EXPECT_EQ(d->Conditions.Other, "вибрация отсутствует");
    j.SetDetails(stopped, {});
    const auto cleared = j.Get(stopped);
    EXPECT_TRUE(cleared->Meter.Modification.empty());
    EXPECT_FALSE(cleared->Meter.ManufactureYear);
    EXPECT_FALSE(cleared->VerificationType);
    EXPECT_THROW(j.SetDetails(999999, details), EJournalError);
}

TEST_P(JournalStoreTest, ListsNewestFirstWithFiltersPagesAndCursor)
{
    TJournal j(location_);
    const auto pass = SamplePoints();
    auto fail = pass;
    fail[0].RelativeError = "1,6";
    const int64_t a = AddRun(j, "100", "Иванов", 1000, pass);
    const int64_t b = AddRun(j, "200", "Петров", 2000, fail);
    const int64_t c = AddRun(j, "100", "Петров", 3000, pass, false);
    const int64_t d = AddRun(j, "100", "Иванов", 3000, pass);  // same start as c: the later id comes first

    auto ids = [](const std::vector<SVerificationRecord>& rs) {
        std::vector<int64_t> out;
        for (const auto& r : rs) out.push_back(r.Id);
        return out;
    };
    SJournalFilter all;
    EXPECT_EQ(ids(j.List(all, 10)), (std::vector<int64_t>{d, c, b, a}));
    EXPECT_EQ(j.Count(all), 4);
    EXPECT_EQ(ids(j.List(all, 2, 1)), (std::vector<int64_t>{c, b}));
    EXPECT_EQ(ids(j.ListAfter(all, {3000, d}, 10)), (std::vector<int64_t>{c, b, a}));
    EXPECT_EQ(ids(j.ListAfter(all, {2000, b}, 10)), (std::vector<int64_t>{a}));
    EXPECT_TRUE(j.List(all, 10).front().Protocol.empty());

    SJournalFilter serial;
    serial.MeterSerial = "100";
    EXPECT_EQ(ids(j.List(serial, 10)), (std::vector<int64_t>{d, c, a}));
    SJournalFilter tech;
    tech.Technician = "Петров";
    EXPECT_EQ(ids(j.List(tech, 10)), (std::vector<int64_t>{c, b}));
    SJournalFilter range;
    range.SinceUtcMs = 2000;
    range.UntilUtcMs = 3000;
    EXPECT_EQ(ids(j.List(range, 10)), (std::vector<int64_t>{b}));
    SJournalFilter verdict;
    verdict.Verdict = EVerdictFilter::Passed;
    EXPECT_EQ(ids(j.List(verdict, 10)), (std::vector<int64_t>{d, a}));
    verdict.Verdict = EVerdictFilter::Failed;
    EXPECT_EQ(ids(j.List(verdict, 10)), (std::vector<int64_t>{b}));
    verdict.Verdict = EVerdictFilter::NotCompleted;
    verdict.MeterSerial = "100";
    EXPECT_EQ(ids(j.List(verdict, 10)), (std::vector<int64_t>{c}));
    EXPECT_EQ(j.Count(verdict), 1);
}

TEST_P(JournalStoreTest, RecordLeftOpenReadsAsInterruptedOrInProgressByItsWriter)
{
    int64_t closedEarly = 0;
    {
        TJournal j(location_);
        SVerificationRecord r = SampleRecord();
        closedEarly = j.Begin(r);
        j.AppendPoint(closedEarly, SamplePoints()[0]);
    }
    TJournal j(location_);
    const auto early = j.Get(closedEarly);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->State, ERunState::Interrupted);
    EXPECT_EQ(early->Points.size(), 1u);

    // Another workstation's run: in progress while it writes, interrupted once it has been silent too long.
    SVerificationRecord r = SampleRecord();
    const int64_t other = j.Begin(r);
    RawExec("UPDATE verification SET writer_host = 'other-workstation', updated_utc = 1000000 WHERE id = " +
            QString::number(other));
    j.SetClock([] { return STimestamp{1000000 + TJournal::kStaleAfterMs - 1, 0}; });
    EXPECT_EQ(j.Get(other)->State, ERunState::InProgress);
    j.SetClock([] { return STimestamp{1000000 + TJournal::kStaleAfterMs, 0}; });
    EXPECT_EQ(j.Get(other)->State, ERunState::Interrupted);

    // This workstation, a process that is gone.
    RawExec("UPDATE verification SET writer_host = '" + QString::fromStdString(ThisWriter().Host) +
            "', writer_process = '999999999/1' WHERE id = " + QString::number(other));
    EXPECT_EQ(j.Get(other)->State, ERunState::Interrupted);
}

TEST_P(JournalStoreTest, WhatTheDatabaseHandsBackIsBoundedAndValidated)
{
    TJournal j(location_);
    SVerificationRecord r = SampleRecord();
    r.Meter.Serial = std::string("12\0" "34", 5) + "\xff\xfe";  // a NUL and bytes that are not UTF-8
    r.Technician = std::string(TJournal::kMaxFieldBytes + 100, 'x');
    const int64_t id = j.Begin(r);
    const std::string huge(TJournal::kMaxFieldBytes * 3, 'y');
    const QString infinite = GetParam() == EEngine::SQLite ? "1e308 * 10" : "'Infinity'";
    RawExec("UPDATE verification SET state = 'bogus', sensor_position = 77, module_execution = -5,"
            " sensor_diameter = " + infinite + ", workstation = '" + QString::fromStdString(huge) +
            "', verification_type = 9, repetitions = -3 WHERE id = " + QString::number(id));
    const auto b = j.Get(id);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Meter.Serial.substr(0, 4), "1234");
    EXPECT_EQ(b->Technician.size(), TJournal::kMaxFieldBytes);
    EXPECT_EQ(b->Workstation.size(), TJournal::kMaxFieldBytes);
    EXPECT_EQ(b->State, ERunState::Interrupted);
    EXPECT_EQ(b->Sensor.Position, 5);
    EXPECT_EQ(b->Sensor.Diameter, 0.0);
    EXPECT_EQ(b->Meter.Execution, 0);
    EXPECT_FALSE(b->VerificationType);
    EXPECT_EQ(b->Line.Repetitions, 0);
}

TEST_P(JournalStoreTest, RefusalsAreRussianMessages)
{
    if (GetParam() == EEngine::SQLite) {
        QFile f(dir_.filePath("not-a-journal.sqlite"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'z'));
        f.close();
        try {
            TJournal j(f.fileName().toStdString());
            FAIL() << "a file that is not a journal was opened";
        } catch (const EJournalError& e) {
            EXPECT_NE(std::string(e.what()).find("не является журналом поверок"), std::string::npos) << e.what();
        }
        EXPECT_THROW(TJournal(dir_.path().toStdString()), EJournalError);
    } else {
        const SJournalLocation loc = ParseJournalLocation(location_);
        try {
            TJournal j("postgresql://" + loc.User + "@/no_such_database?host=" + loc.Host);
            FAIL() << "a missing database was opened";
        } catch (const EJournalError& e) {
            EXPECT_NE(std::string(e.what()).find("Не удалось открыть журнал поверок"), std::string::npos) << e.what();
        }
    }
    { TJournal j(location_); }
    RawExec("UPDATE journal_schema SET version = 99");
    try {
        TJournal j(location_);
        FAIL() << "a journal of a newer program was opened";
    } catch (const EJournalError& e) {
        EXPECT_NE(std::string(e.what()).find("более новая версия программы"), std::string::npos) << e.what();
    }
}

TEST(JournalLocation, PathsAndPostgreSqlUrls)
{
    const SJournalLocation file = ParseJournalLocation("/srv/лаборатория/journal.sqlite");
    EXPECT_EQ(file.Engine, EEngine::SQLite);
    EXPECT_EQ(file.Path, "/srv/лаборатория/journal.sqlite");

    const SJournalLocation pg =
        ParseJournalLocation("postgresql://lab%40x:p%3Ass@db.local:5433/journal?sslmode=require&schema=lab_2");
    EXPECT_EQ(pg.Engine, EEngine::PostgreSQL);
    EXPECT_EQ(pg.User, "lab@x");
    EXPECT_EQ(pg.Password, "p:ss");
    EXPECT_EQ(pg.Host, "db.local");
    EXPECT_EQ(pg.Port, 5433);
    EXPECT_EQ(pg.Database, "journal");
    EXPECT_EQ(pg.Schema, "lab_2");
    ASSERT_EQ(pg.Options.size(), 1u);
    EXPECT_EQ(pg.Options[0].first, "sslmode");
    EXPECT_EQ(DescribeLocation(pg), "postgresql://lab@x@db.local:5433/journal?schema=lab_2");  // no password

    const SJournalLocation socket = ParseJournalLocation("postgres://rivanta@/rivanta_test?host=/tmp/pg.1");
    EXPECT_EQ(socket.Host, "/tmp/pg.1");
    EXPECT_EQ(socket.Port, 0);
    EXPECT_EQ(DescribeLocation(socket), "postgresql://rivanta@/rivanta_test?host=/tmp/pg.1");

    for (const char* bad : {"postgresql://host/", "postgresql://host/db?schema=Drop;Table", "postgresql://host/db?port=0",
                            "postgresql://host/db?sslmode=x;y", "postgresql://host/db?colour=red",
                            "postgresql://host/a/b"})
        EXPECT_THROW(ParseJournalLocation(bad), EJournalError) << bad;

    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(ParseJournalLocation("").Path, "/data/home/rivanta/journal.sqlite");
    qputenv("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(DefaultJournalPath(), QDir::homePath().toStdString() + "/.local/share/rivanta/journal.sqlite");
    if (saved.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", saved);
}

INSTANTIATE_TEST_SUITE_P(Engines, JournalStoreTest, ::testing::Values(EEngine::SQLite, EEngine::PostgreSQL),
                         EngineName);

}  // namespace
}  // namespace rv::journal::test
