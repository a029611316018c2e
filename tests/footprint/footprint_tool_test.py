"""Tests of tools/footprint.py: the stack analysis on small hand-made images (symbols, link map, .su
files and disassembly text), the budget comparison, and the debug information of the real image."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("CORVANE_TOOLS", os.path.join(os.path.dirname(__file__), "..", "..", "tools")))
import footprint  # noqa: E402

BASE = 0x08000200


class FakeElf:
    """What the analysis reads from an image: function symbols, the vector table and data words."""

    def __init__(self, functions, vectors, data_words=()):
        self.symbols = []
        for name, address, size in functions:
            sym = footprint.Symbol(name, address | 1, size, 2, 1, 1)
            sym.display = name
            self.symbols.append(sym)
        self.sections = [
            footprint.Section("", 0, 0, 0, 0, 0),
            footprint.Section(".isr_vector", 1, 2, 0x08000000, 0, 4 * len(vectors)),
            footprint.Section(".rodata", 1, 2, 0x08000800, 0, 4 * len(data_words)),
        ]
        self._words = {".isr_vector": list(vectors), ".rodata": list(data_words)}

    def section(self, name):
        return next((s for s in self.sections if s.name == name), None)

    def words(self, section):
        return self._words.get(section.name, [])


class Image:
    """A hand-made image: `functions` maps a name to (frame from .su or None, instructions)."""

    def __init__(self, functions, handlers=(), data_words=()):
        with tempfile.TemporaryDirectory() as build_dir:
            self._build(build_dir, functions, handlers, data_words)

    def _build(self, build_dir, functions, handlers, data_words):
        self.address = {}
        at = BASE
        for name, (_, body) in functions.items():
            self.address[name] = at
            at += 0x40
        listing, su_lines, map_lines = [], [], ["Linker script and memory map", "", ".text 0x08000200 0x1000"]
        for name, (frame, body) in functions.items():
            frame, qualifier = frame if isinstance(frame, tuple) else (frame, "static")
            start = self.address[name]
            listing.append(f"{start:08x} <{name}>:")
            for i, instruction in enumerate(body):
                listing.append(f" {start + 2 * i:x}:\t" + re.sub(r"@(\w+)", lambda m: f"{self.address[m.group(1)]:x}",
                                                                  instruction))
            if frame is not None:
                su_lines.append(f"unit.cpp:1:1:void {name}()\t{frame}\t{qualifier}")
            map_lines.append(f" .text.{name}    0x{start:08x}       0x40 unit.cpp.obj")
        with open(os.path.join(build_dir, "unit.cpp.su"), "w") as f:
            f.write("\n".join(su_lines) + "\n")
        self.map = os.path.join(build_dir, "image.map")
        with open(self.map, "w") as f:
            f.write("\n".join(map_lines) + "\n")
        vectors = [0x20018000, self.address["Reset_Handler"] | 1] + [self.address[h] | 1 for h in handlers]
        words = [self.address[w] | 1 if isinstance(w, str) else w for w in data_words]
        self.elf = FakeElf([(n, a, 0x40) for n, a in self.address.items()], vectors, words)
        self.analysis = footprint.StackAnalysis(self.elf, "image.elf", self.map, build_dir, "\n".join(listing))
        self.figures = footprint.stack_figures(self.analysis)


def thread_depth(functions, **kw):
    return Image(functions, **kw).figures.thread


class StackAnalysisTest(unittest.TestCase):
    def test_depth_of_call_chains(self):
        cases = [
            ("calls add the caller's frame",
             {"Reset_Handler": (None, ["bl\t@main"]), "main": (16, ["bl\t@a"]), "a": (24, ["bl\t@leaf"]),
              "leaf": (8, ["bx\tlr"])}, 48),
            ("a tail call leaves the caller's frame out",
             {"Reset_Handler": (None, ["bl\t@main"]), "main": (16, ["bl\t@a", "b.w\t@big"]), "a": (8, ["bx\tlr"]),
              "big": (40, ["bx\tlr"])}, 40),
            ("a frame without a .su entry comes from the prologue",
             {"Reset_Handler": (None, ["push\t{r4, r5, r6, lr}", "sub\tsp, #8", "bl\t@main"]),
              "main": (16, ["bx\tlr"])}, 40),
            ("a dynamic but bounded frame counts with its bound",
             {"Reset_Handler": (None, ["bl\t@main"]), "main": ((24, "dynamic,bounded"), ["bx\tlr"])}, 24),
            ("a conditional branch to another function is a tail call too",
             {"Reset_Handler": (None, ["bl\t@main"]), "main": (8, ["cbz\tr0, @other", "bx\tlr"]),
              "other": (32, ["bx\tlr"])}, 32),
        ]
        for name, functions, expected in cases:
            with self.subTest(name):
                self.assertEqual(thread_depth(functions), expected)

    def test_indirect_calls_reach_every_function_whose_address_is_stored(self):
        functions = {"Reset_Handler": (None, ["bl\t@main"]), "main": (8, ["ldr\tr3, [pc, #4]", "blx\tr3"]),
                     "callback": (64, ["bx\tlr"]), "unused": (200, ["bx\tlr"])}
        for name, words, expected in [("address in a literal pool", None, 72),
                                      ("address in constant data", ["callback"], 72),
                                      ("no address stored anywhere", [], 8)]:
            with self.subTest(name):
                body = dict(functions)
                if words is None:
                    literal = f".word\t0x{(BASE + 2 * 0x40) | 1:08x}"
                    body["main"] = (8, ["ldr\tr3, [pc, #4]", "blx\tr3", literal])
                    self.assertEqual(thread_depth(body), expected)
                else:
                    self.assertEqual(thread_depth(body, data_words=words), expected)

    def test_unbounded_cases_name_the_cause(self):
        cases = [
            ("recursion", {"Reset_Handler": (None, ["bl\t@a"]), "a": (8, ["bl\t@b"]), "b": (8, ["bl\t@a"])},
             "recursion through"),
            ("jump through a register that is no switch table",
             {"Reset_Handler": (None, ["bl\t@a"]), "a": (8, ["ldr.w\tpc, [r2, #4]"])}, "indirect jump"),
            ("dynamic frame", {"Reset_Handler": (None, ["bl\t@a"]), "a": ((16, "dynamic"), ["bx\tlr"])},
             "dynamic frame"),
            ("switch table entry outside the function",
             {"Reset_Handler": (None, ["bl\t@a"]), "a": (8, ["ldr.w\tpc, [r2, r3, lsl #2]", "nop",
                                                              ".word\t0x08000001"])}, "leaves the function"),
        ]
        for name, functions, problem in cases:
            with self.subTest(name):
                image = Image(functions)
                self.assertIsNone(image.figures.thread)
                self.assertIsNone(image.figures.worst)
                self.assertTrue(any(problem in p for p in image.analysis.problems), image.analysis.problems)

    def test_a_switch_table_inside_the_function_is_a_local_jump(self):
        functions = {"Reset_Handler": (None, ["bl\t@a"]),
                     "a": (8, ["ldr.w\tpc, [r2, r3, lsl #2]", "nop", f".word\t0x{BASE + 0x40 + 9:08x}"])}
        self.assertEqual(thread_depth(functions), 8)

    def test_worst_case_adds_alignment_frame_and_the_deepest_handler(self):
        cases = [
            ("integer code: basic frame", ["add\tr0, r1"], 44, 48 + 32 + 16),
            ("FPU in thread mode: extended frame", ["vadd.f32\ts0, s0, s1"], 44, 48 + 104 + 16),
        ]
        for name, main_body, main_frame, expected in cases:
            with self.subTest(name):
                image = Image({"Reset_Handler": (None, ["bl\t@main"]), "main": (main_frame, main_body),
                               "Irq_Handler": (8, ["bl\t@helper"]), "helper": (8, ["vmov\ts0, r0"]),
                               "Nmi_Handler": (0, ["bx\tlr"])}, handlers=["Nmi_Handler", "Irq_Handler"])
                self.assertEqual(image.figures.worst, expected)
                self.assertEqual(image.figures.handler_name, "Irq_Handler")


class BudgetTest(unittest.TestCase):
    def test_compare_flags_exceeded_and_unbounded_figures(self):
        budgets = {"flash_bytes": 100, "static_ram_bytes": 10, "stack_worst_bytes": 50}
        cases = [
            ("all within", {"flash_bytes": "100", "static_ram_bytes": "9", "stack_worst_bytes": "50"}, []),
            ("flash over", {"flash_bytes": "101", "static_ram_bytes": "9", "stack_worst_bytes": "50"},
             ["flash_bytes"]),
            ("stack unbounded", {"flash_bytes": "1", "static_ram_bytes": "1", "stack_worst_bytes": "unbounded"},
             ["stack_worst_bytes"]),
        ]
        for name, figures, expected in cases:
            with self.subTest(name):
                _, over = footprint.compare(figures, budgets)
                self.assertEqual([line.split(":")[0] for line in over], expected)

    def test_summary_line_gives_bytes_or_unbounded(self):
        bounded = {"flash_bytes": "9000", "static_ram_bytes": "800", "stack_worst_bytes": "400",
                   "stack_thread_bytes": "300", "exception_frame_bytes": "104"}
        unbounded = dict(bounded, stack_worst_bytes="unbounded", stack_thread_bytes="unbounded")
        cases = [("bounded", bounded, "footprint: flash 9000 B, static RAM 800 B, stack worst case 400 B "
                                      "(thread 300 B + 104 B exception frame)"),
                 ("unbounded", unbounded, "footprint: flash 9000 B, static RAM 800 B, stack worst case unbounded "
                                          "(thread unbounded + 104 B exception frame)")]
        for name, figures, line in cases:
            with self.subTest(name):
                self.assertEqual(footprint.summary_line(figures), line)

    def test_budget_file_must_name_every_budget_once_with_a_number(self):
        cases = [("flash_bytes = 1\nstatic_ram_bytes = 2\n", "no budget for stack_worst_bytes"),
                 ("flash_bytes = lots\n", "expected one of"), ("ram = 3\n", "expected one of")]
        for text, message in cases:
            with self.subTest(text), tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
                f.write(text)
            with self.assertRaises(SystemExit) as raised:
                footprint.read_budgets(f.name)
            os.unlink(f.name)
            self.assertIn(message, str(raised.exception))


@unittest.skipUnless(os.path.exists(os.path.join(os.environ.get("CORVANE_FIRMWARE_DIR", ""), "corvane.elf")),
                     "needs the firmware preset's image")
class ImageDebugInformationTest(unittest.TestCase):
    """A debugger must find every function at one, real (even) address: no DWARF subprogram of the
    image may record an address with the Thumb bit set, the start-up's functions included."""

    def test_subprogram_addresses_are_even_and_match_the_symbols(self):
        image = os.path.join(os.environ["CORVANE_FIRMWARE_DIR"], "corvane.elf")
        info = subprocess.run(["arm-none-eabi-readelf", "--debug-dump=info", image], capture_output=True,
                              text=True, check=True).stdout
        low_pc = {}
        name = None
        for line in info.splitlines():
            if "DW_TAG_" in line:
                name = None
            m = re.search(r"DW_AT_name\s*:\s*(?:\(indirect string, offset: 0x[0-9a-f]+\):\s*)?(\S+)", line)
            if m:
                name = m.group(1)
            m = re.search(r"DW_AT_low_pc\s*:\s*0x([0-9a-f]+)", line)
            if m and name:
                low_pc[name] = int(m.group(1), 16)
        odd = {n: hex(a) for n, a in low_pc.items() if a & 1}
        self.assertEqual(odd, {}, "subprograms recorded with the Thumb bit set")
        elf = footprint.Elf(image)
        for function in ("Reset_Handler", "Default_Handler", "main"):
            with self.subTest(function):
                self.assertIn(function, low_pc, f"no debug information names {function}")
                self.assertEqual(low_pc[function], elf.symbol(function).value & ~1)


if __name__ == "__main__":
    unittest.main()
