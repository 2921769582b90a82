#!/usr/bin/env python3
"""Tests of private_names.py: what it reads as a unit's private names, and its verdict on units."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import private_names  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "private_names.py")


def names(source):
    return sorted(name for name, _, _ in private_names.private_names(textwrap.dedent(source)))


class PrivateNamesOfAUnit(unittest.TestCase):
    # (what the case shows, source, the private names read from it)
    CASES = [
        (
            "functions, constants and types in an anonymous namespace",
            """
            namespace {
            QRgb mix(QRgb from, QRgb to, double t) { return from; }
            constexpr int kSteps = 50;
            const QString kTitle = QStringLiteral("a;b{");
            struct Row { int x; static int count(); };
            class Model;
            using Member = QRgb DeckColors::*;
            typedef void (*Callback)(int);
            typedef std::map<int, int> Table;
            }  // namespace
            void shown() {}
            """,
            ["Callback", "Member", "Model", "Row", "Table", "kSteps", "kTitle", "mix"],
        ),
        (
            "an anonymous namespace inside a named one, and `static` at namespace scope",
            """
            namespace theme {
            namespace {
            int inner() { return 1; }
            }
            static int fileStatic() { return 2; }
            static const char* const kName = "x";
            int shared() { static int local = 0; return local; }
            }  // namespace theme
            static thread_local int perThread = 0;
            class Widget { static int member; static void tool(); };
            """,
            ["Widget", "fileStatic", "inner", "kName", "perThread"],
        ),
        (
            "variables at namespace scope keep to their unit, and so do inline functions; `extern` ones and "
            "other functions do not",
            """
            namespace monitor {
            constexpr int kSegments = 18;
            const QString kTitle = QStringLiteral("x"), kSubtitle;
            const char* const kConstPointer = "x";
            const char* kPointerToConst = "x";
            extern const int kDeclaredElsewhere;
            extern const int kShared = 3;
            inline constexpr int kInline = 2;
            template <typename T> constexpr bool kPerType = true;
            const QString& title() { static const QString shown; return shown; }
            constexpr int twice(int v) { return 2 * v; }
            int counter = 1;
            }
            """,
            [
                "counter", "kConstPointer", "kInline", "kPerType", "kPointerToConst", "kSegments", "kSubtitle", "kTitle",
                "twice",
            ],
        ),
        (
            "a plain enum's enumerators are private names too, a scoped enum's are not",
            """
            namespace {
            enum Column { kTitleColumn, kSizeColumn = 3, kCount };
            enum class Tone : int { Quiet, Loud };
            enum { kAnonymous = 1 };
            }
            """,
            ["Column", "Tone", "kAnonymous", "kCount", "kSizeColumn", "kTitleColumn"],
        ),
        (
            "declarations of several names, template arguments and initializers",
            """
            namespace {
            int first = 1, second{2}, third;
            const std::map<QString, int> kTable{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}};
            std::function<void(int, int)> onChange;
            const auto kLess = [](const Row& a, const Row& b) { return a.x < b.x; };
            constexpr Member kMembers[DeckColors::kCount] = {&DeckColors::ink, &DeckColors::line};
            template <typename T, int N = 2>
            T clampTo(T value, T low = T{}, T high = T(N)) { return std::clamp(value, low, high); }
            template <typename T> constexpr bool kIsText = std::is_same_v<T, QString>;
            std::atomic<int> counter{0};
            QPointer<QWidget> lastShown;
            auto trailing(int x) -> std::vector<int> { return {x}; }
            [[nodiscard]] bool attributed() noexcept { return true; }
            void declaredOnly(int, const QString&);
            struct { int x; } unnamedTyped, *pointerTo;
            }
            """,
            [
                "attributed", "clampTo", "counter", "declaredOnly", "first", "kIsText", "kLess", "kMembers",
                "kTable", "lastShown", "onChange", "pointerTo", "second", "third", "trailing", "unnamedTyped",
            ],
        ),
        (
            "members defined out of their class, operators and using-declarations declare no new name",
            """
            namespace {
            struct Point { int x; int y; Point(int, int); int sum() const; };
            Point::Point(int a, int b) : x{a}, y(b) {}
            int Point::sum() const { return x + y; }
            bool operator==(const Point& a, const Point& b) { return a.x == b.x; }
            using std::chrono::milliseconds;
            using namespace std::chrono_literals;
            static_assert(sizeof(int) == 4);
            }
            """,
            ["Point"],
        ),
        (
            "a constructor's braced member initializers do not end its body early",
            """
            Store::Store(QObject* parent) : QObject(parent), path_{defaultPath()}, items_{} {
                if (true) { load(); }
            }
            namespace {
            int afterConstructor() { return 0; }
            }
            """,
            ["afterConstructor"],
        ),
        (
            "comments, literals and directives never open or close anything",
            """
            // namespace { int commented() {} }
            /* namespace {
               int blockCommented() {} } */
            #define OPENS { namespace {
            #define LONG_MACRO(x) \\
                namespace { int continued() { return x; }
            const char* kText = "namespace { int quoted(); }";
            const char kBrace = '{';
            const char* kRaw = R"json({"namespace": "}"})json";
            namespace {
            constexpr long kBig = 1'000'000;
            char openBrace() { return '}'; }
            int afterLiterals();
            }
            """,
            ["afterLiterals", "kBig", "kBrace", "kRaw", "kText", "openBrace"],
        ),
        (
            "a macro written without its semicolon does not join the declaration after it",
            """
            Q_DECLARE_METATYPE(Point)
            namespace {
            int afterMacro() { return 0; }
            }
            Q_LOGGING_CATEGORY(lcStore, "fennix.store")
            static int afterSecondMacro() { return 0; }
            namespace {
            Q_DECLARE_LOGGING_CATEGORY(lcHidden);
            }
            """,
            ["afterMacro", "afterSecondMacro"],
        ),
        (
            "bodies are not looked into: a lambda or a local class is not a unit's name",
            """
            namespace {
            void run() {
                struct Local { int helper(); };
                auto inner = [] { static int alsoLocal = 0; return alsoLocal; };
            }
            class Panel : public QWidget {
                Q_OBJECT
            public:
                static QString caption();
                enum Mode { Small, Large };
            };
            }
            extern "C" {
            int exported(void);
            }
            namespace ns::nested {
            int notPrivate();
            }
            namespace fs = std::filesystem;
            """,
            ["Panel", "fs", "run"],
        ),
        (
            "outside an anonymous namespace: what a unit defines, not what it declares or specializes",
            """
            namespace studio {
            struct Cell { int row; int column; };
            class Grid : public QObject { Q_OBJECT public: void clear(); };
            enum Direction { kUp, kDown };
            enum class Side { Left, Right };
            union Word { int whole; char bytes[4]; };
            struct { int x; } origin;
            using Row = std::vector<Cell>;
            typedef QMap<QString, Cell> CellsByName;
            inline int area(const Cell& c) { return c.row * c.column; }
            constexpr int twice(int v) { return 2 * v; }
            consteval int thrice(int v) { return 3 * v; }
            template <typename T> T largest(T a, T b) { return a < b ? b : a; }
            template <typename T> struct Box { T held; };
            inline const QString kHeading = QStringLiteral("x");
            int defaultWidth = 3;
            }
            class Forward;
            struct Declared;
            enum class Later : int;
            struct Declared* declaredPointer;
            extern int kept;
            extern const int kSharedThroughAHeader = 3;
            int notInline(int a) { return a; }
            void declaredOnly();
            struct Grid::Private { int size; };
            void Grid::clear() {}
            inline bool operator<(const Cell& a, const Cell& b) { return a.row < b.row; }
            template <> struct std::hash<Cell> { size_t operator()(const Cell&) const; };
            template <> inline int largest<int>(int a, int b) { return a; }
            template class Box<int>;
            using studio::Cell;
            """,
            [
                "Box", "Cell", "CellsByName", "Direction", "Grid", "Row", "Side", "Word", "area", "declaredPointer",
                "defaultWidth", "kDown", "kHeading", "kUp", "largest", "origin", "thrice", "twice",
            ],
        ),
    ]

    def test_reads_the_names_a_unit_keeps_to_itself(self):
        for description, source, expected in self.CASES:
            with self.subTest(description):
                self.assertEqual(names(source), sorted(expected))

    def test_reads_the_using_directives_at_namespace_scope(self):
        source = textwrap.dedent(
            """
            #include "x.h"
            using namespace remote_camera;
            namespace media {
            using namespace std::chrono_literals;
            namespace {
            using namespace library;
            int wait() { using namespace std::chrono; return 1; }
            }
            }
            // using namespace commented;
            #define BRING using namespace defined;
            const char* kText = "using namespace quoted;";
            class Panel { void show() { using namespace inMember; } };
            using ::remote_camera::Frame;
            namespace alias = remote_camera;
            """
        )
        self.assertEqual(
            private_names.using_directives(source),
            [("remote_camera", 3), ("std::chrono_literals", 5), ("library", 7)],
        )

    def test_reports_the_line_each_name_is_declared_on(self):
        source = "// a unit\n#include <x>\n\nnamespace {\n\nint mixChannel(int a);\n\nQRgb\nmix(QRgb a) { return a; }\n}\n"
        found = {name: line for name, _, line in private_names.private_names(source)}
        self.assertEqual(found, {"mixChannel": 6, "mix": 9})


class VerdictOnUnits(unittest.TestCase):
    def run_check(self, folder, *extra):
        units = sorted(name for name in os.listdir(folder) if name.endswith(".cpp"))
        return subprocess.run(
            [sys.executable, SCRIPT, "--root", folder, *extra, *units], capture_output=True, text=True, check=False
        )

    def test_two_units_sharing_a_private_name_fail_naming_both(self):
        result = self.run_check(os.path.join(HERE, "fixtures", "shared"))
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("`mix`", result.stdout)
        self.assertIn("contrast.cpp:7: function", result.stdout)
        self.assertIn("deck_colors.cpp:5: function", result.stdout)
        self.assertNotIn("`linear`", result.stdout)
        self.assertIn("1 private name(s) declared in more than one of 2 units", result.stdout)

    def test_two_units_defining_one_name_outside_anonymous_namespaces_fail_naming_both(self):
        result = self.run_check(os.path.join(HERE, "fixtures", "defined_twice"))
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        for name, first, second in [
            ("Row", "cue_list.cpp:6: type alias", "scene_grid.cpp:8: type alias"),
            ("Cell", "cue_list.cpp:9: struct", "scene_grid.cpp:11: struct"),
            ("spanOf", "cue_list.cpp:14: function", "scene_grid.cpp:16: function"),
        ]:
            with self.subTest(name):
                self.assertIn(f"`{name}`", result.stdout)
                self.assertIn(first, result.stdout)
                self.assertIn(second, result.stdout)
        # Declared in both, defined in neither: no clash.
        for name in ("Track", "cellCount"):
            self.assertNotIn(f"`{name}`", result.stdout)
        self.assertIn("3 private name(s) declared in more than one of 2 units", result.stdout)

    def test_a_using_directive_at_namespace_scope_fails_naming_its_unit_and_line(self):
        result = self.run_check(os.path.join(HERE, "fixtures", "using_directive"))
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("camera_connection.cpp:6: `using namespace remote_camera;` at namespace scope", result.stdout)
        self.assertNotIn("std::chrono", result.stdout)  # the one in a function body keeps to it
        self.assertIn("1 using-directive(s) at namespace scope", result.stdout)
        self.assertNotIn("more than one", result.stdout)

    def test_units_with_distinct_private_names_pass(self):
        result = self.run_check(os.path.join(HERE, "fixtures", "distinct"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("2 units, 6 private names, none declared in two units, no using-directive", result.stdout)

    def test_a_name_defined_twice_in_one_unit_is_not_a_clash_between_units(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "overloads.cpp"), "w", encoding="utf-8") as unit:
                unit.write("namespace {\nint twice(int a) { return a; }\nint twice(double a) { return 1; }\n}\n")
            with open(os.path.join(folder, "other.cpp"), "w", encoding="utf-8") as unit:
                unit.write("namespace {\nint once() { return 0; }\n}\n")
            self.assertEqual(self.run_check(folder).returncode, 0)

    def test_units_can_be_listed_in_a_file(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as listing:
            listing.write("contrast.cpp\n\ndeck_colors.cpp\n")
        self.addCleanup(os.remove, listing.name)
        result = subprocess.run(
            [sys.executable, SCRIPT, "--root", os.path.join(HERE, "fixtures", "shared"), "--units", listing.name],
            capture_output=True, text=True, check=False,
        )
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("`mix`", result.stdout)

    def test_a_missing_unit_is_an_error_not_a_pass(self):
        result = subprocess.run(
            [sys.executable, SCRIPT, "--root", HERE, "no_such_unit.cpp"], capture_output=True, text=True, check=False
        )
        self.assertEqual(result.returncode, 2)
        self.assertIn("no_such_unit.cpp", result.stderr)


if __name__ == "__main__":
    unittest.main()
