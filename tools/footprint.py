#!/usr/bin/env python3
"""Flash, RAM and stack footprint of the corvane image, and the budget check over them.

  footprint.py size  --elf corvane.elf --map corvane.map
  footprint.py stack --elf corvane.elf --map corvane.map --build-dir build/firmware
  footprint.py check --elf ... --map ... --build-dir ... --budgets firmware/budgets.txt
  footprint.py report --elf ... --map ... --build-dir ... --out-dir build/firmware

Size: flash is every allocated section that occupies flash (the vector table, code, constants, the
init/fini arrays and the load image of .data); static RAM is .data plus .bss (the heap and stack
reservation places nothing and is shown apart). Per symbol from the ELF symbol table, per unit from
the input sections of the link map.

Stack: each function's frame comes from the `.su` file that -fstack-usage wrote beside its object
(the object is found through the link map); functions without one (assembly, the C library) are
measured from their prologue (push, vpush, sub sp). The call graph comes from the disassembly of the
linked image (arm-none-eabi-objdump): bl/blx to a function are calls, a b to another function is a
tail call (the caller's frame is already gone), and an indirect call (blx/bx through a register) may
reach every function whose address the image stores as data (literal pools, .init_array, constant or
initialised data). Recursion, a dynamic frame or an indirect jump that cannot be resolved make the
result unbounded, and the check fails.

The worst case adds one exception entry to the deepest thread-mode chain: the stack pointer is first
aligned to 8 bytes (CCR.STKALIGN is set on reset), then the core stacks its frame, 32 bytes, or
104 bytes when code that runs in thread mode uses the FPU (CONTROL.FPCA set: the extended frame with
S0-S15 and FPSCR), and the handler's own chain comes on top. Every handler in the vector table is
counted, the deepest one decides; pre-emption of one handler by another is not counted (the firmware
arms one interrupt only).
"""

from __future__ import annotations

import argparse
import bisect
import dataclasses
import os
import re
import struct
import subprocess
import sys
from typing import Iterable

FLASH = (0x08000000, 0x08100000)
RAM = (0x20000000, 0x20018000)
RESERVATION = "._user_heap_stack"
BASIC_FRAME = 32
EXTENDED_FRAME = 104


def in_range(address: int, region: tuple[int, int]) -> bool:
    return region[0] <= address < region[1]


# --- ELF -------------------------------------------------------------------------------------------


@dataclasses.dataclass
class Section:
    name: str
    type: int
    flags: int
    address: int
    offset: int
    size: int
    load_address: int = 0

    @property
    def allocated(self) -> bool:
        return bool(self.flags & 0x2)

    @property
    def nobits(self) -> bool:
        return self.type == 8


@dataclasses.dataclass
class Symbol:
    name: str
    value: int
    size: int
    type: int  # 1 object, 2 function
    binding: int  # 0 local, 1 global, 2 weak
    section: int
    display: str = ""


class Elf:
    """A 32-bit little-endian ARM executable: sections, load addresses and the symbol table."""

    def __init__(self, path: str):
        try:
            with open(path, "rb") as f:
                self.data = f.read()
        except OSError as error:
            raise SystemExit(f"{path}: {error.strerror}; build the firmware preset first")
        if self.data[:4] != b"\x7fELF" or self.data[4] != 1 or self.data[5] != 1:
            raise SystemExit(f"{path}: not a 32-bit little-endian ELF file")
        (e_phoff, e_shoff) = struct.unpack_from("<II", self.data, 28)
        (e_phentsize, e_phnum, e_shentsize, e_shnum, e_shstrndx) = struct.unpack_from("<HHHHH", self.data, 42)
        raw = [struct.unpack_from("<IIIIIIIIII", self.data, e_shoff + i * e_shentsize) for i in range(e_shnum)]
        names = raw[e_shstrndx]
        self.sections = [
            Section(self._string(names[4], s[0]), s[1], s[2], s[3], s[4], s[5], s[3]) for s in raw
        ]
        # Load addresses: a section inside a PT_LOAD segment loads at p_paddr + its offset in it.
        for i in range(e_phnum):
            p_type, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz = struct.unpack_from(
                "<IIIIII", self.data, e_phoff + i * e_phentsize)
            if p_type != 1:
                continue
            for s in self.sections:
                if s.allocated and not s.nobits and p_vaddr <= s.address < p_vaddr + max(p_memsz, 1) \
                        and s.size <= p_filesz:
                    s.load_address = p_paddr + (s.address - p_vaddr)
        self.symbols: list[Symbol] = []
        for index, s in enumerate(raw):
            if s[1] != 2:  # SHT_SYMTAB
                continue
            strtab = raw[s[6]][4]
            for off in range(s[4], s[4] + s[5], 16):
                st_name, st_value, st_size, st_info, _, st_shndx = struct.unpack_from("<IIIBBH", self.data, off)
                name = self._string(strtab, st_name)
                if name and not name.startswith("$"):
                    self.symbols.append(Symbol(name, st_value, st_size, st_info & 0xF, st_info >> 4, st_shndx))
        demangle([sym for sym in self.symbols])

    def _string(self, table_offset: int, index: int) -> str:
        end = self.data.index(b"\0", table_offset + index)
        return self.data[table_offset + index:end].decode("utf-8", "replace")

    def section(self, name: str) -> Section | None:
        return next((s for s in self.sections if s.name == name), None)

    def words(self, section: Section) -> list[int]:
        if section.nobits:
            return []
        return list(struct.unpack_from(f"<{section.size // 4}I", self.data, section.offset))

    def symbol(self, name: str) -> Symbol | None:
        return next((s for s in self.symbols if s.name == name), None)


def demangle(symbols: list[Symbol]) -> None:
    mangled = [s for s in symbols if s.name.startswith("_Z")]
    for s in symbols:
        s.display = s.name
    if not mangled:
        return
    try:
        out = subprocess.run(["arm-none-eabi-c++filt"], input="\n".join(s.name for s in mangled),
                             capture_output=True, text=True, check=True).stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        return
    for s, plain in zip(mangled, out):
        s.display = plain


def base_name(name: str) -> str:
    """The identifier of a function: no return type, parameters, namespace or clone suffix."""
    name = name.replace("(anonymous namespace)", "{anonymous}")
    depth = 0
    for i in range(len(name) - 1, -1, -1):  # drop the trailing parameter list
        if name[i] == ")":
            depth += 1
        elif name[i] == "(":
            depth -= 1
            if depth == 0:
                name = name[:i]
                break
    name = name.split()[-1] if name.split() else name
    name = name.split("::")[-1]
    return name.split(".")[0]


# --- link map --------------------------------------------------------------------------------------


@dataclasses.dataclass
class InputSection:
    output: str
    name: str
    address: int
    size: int
    unit: str
    object_path: str


def unit_name(path: str) -> str:
    base = os.path.basename(path)
    for suffix in (".cpp.obj", ".c.obj", ".s.obj", ".S.obj", ".obj", ".o"):
        if base.endswith(suffix) and "(" not in base:
            return base[: -len(suffix)]
    match = re.match(r"(lib[^(]*)\.a\((?:lib\w+?_a-)?([^)]*?)(?:\.o)?\)$", base)
    if match:
        return f"{match.group(1)}:{match.group(2)}"
    return base


def parse_map(path: str) -> list[InputSection]:
    """Input sections of the link, with the object each came from, in map order."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
    except OSError as error:
        raise SystemExit(f"{path}: {error.strerror}; build the firmware preset first")
    try:
        start = next(i for i, line in enumerate(lines) if line.startswith("Linker script and memory map"))
    except StopIteration:
        raise SystemExit(f"{path}: not a GNU ld map file")
    sections: list[InputSection] = []
    output = ""
    pending = None  # an input section name whose address and size follow on the next line
    placement = re.compile(r"^\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)(?:\s+(\S.*))?$")
    for line in lines[start + 1:]:
        line = line.rstrip()
        if re.match(r"^\.[\w.]+", line):
            output, pending = line.split()[0], None
            continue
        head = re.match(r"^ (\.[\w.$]+|\*fill\*|COMMON)(\s.*)?$", line)
        if head:
            pending, line = head.group(1), head.group(2) or ""
            if not line.strip():
                continue
        if pending is None:
            continue
        body = placement.match(line)
        if body:
            address, size, obj = int(body.group(1), 16), int(body.group(2), 16), (body.group(3) or "").strip()
            if size and output:
                unit = "(alignment fill)" if pending == "*fill*" else unit_name(obj)
                sections.append(InputSection(output, pending, address, size, unit, obj))
        pending = None
    return sections


# --- size report -----------------------------------------------------------------------------------


@dataclasses.dataclass
class SizeFigures:
    flash: int
    ram: int
    data: int
    bss: int
    reservation: int
    by_section: list[tuple[str, int, int, str]]  # name, address, size, where


def size_figures(elf: Elf) -> SizeFigures:
    flash = ram = data = bss = reservation = 0
    rows = []
    for s in elf.sections:
        if not s.allocated or s.size == 0:
            continue
        if s.name == RESERVATION:
            reservation = s.size
            rows.append((s.name, s.address, s.size, "RAM reservation, places nothing"))
            continue
        where = []
        if not s.nobits and in_range(s.load_address, FLASH):
            flash += s.size
            where.append("flash")
        if in_range(s.address, RAM):
            ram += s.size
            where.append("RAM")
            if s.nobits:
                bss += s.size
            else:
                data += s.size
        rows.append((s.name, s.address, s.size, " + ".join(where)))
    return SizeFigures(flash, ram, data, bss, reservation, rows)


def symbol_table(elf: Elf) -> list[tuple[str, int, int, str]]:
    """(name, address, size, region) of every sized function and object, aliases folded together."""
    groups: dict[tuple[int, int], list[Symbol]] = {}
    for s in elf.symbols:
        if s.size and s.type in (1, 2) and s.section not in (0, 0xFFF1):
            groups.setdefault((s.value & ~1, s.size), []).append(s)
    rows = []
    for (address, size), syms in groups.items():
        syms.sort(key=lambda s: (s.binding == 2, s.binding == 0, s.name))
        name = syms[0].display
        if len(syms) > 1:
            name += f" (+{len(syms) - 1} aliases)"
        region = "flash" if in_range(address, FLASH) else "RAM" if in_range(address, RAM) else "?"
        section = elf.sections[syms[0].section]
        if region == "RAM" and not section.nobits:
            region = "RAM + flash"
        rows.append((name, address, size, region))
    rows.sort(key=lambda r: (-r[2], r[0]))
    return rows


def top_symbols(elf: Elf, count: int = 10) -> list[tuple[str, int, int, str]]:
    return [r for r in symbol_table(elf) if "flash" in r[3]][:count]


def size_report(elf: Elf, elf_path: str, map_path: str) -> str:
    fig = size_figures(elf)
    out = [f"Size report of {os.path.basename(elf_path)}",
           f"flash {fig.flash} B, static RAM {fig.ram} B (.data {fig.data} B, .bss {fig.bss} B); "
           f"heap and stack reservation {fig.reservation} B", "", "Sections:"]
    for name, address, size, where in fig.by_section:
        out.append(f"  {name:<20} 0x{address:08x} {size:>6} B  {where}")
    units: dict[str, list[int]] = {}
    for s in parse_map(map_path):
        flash_part = s.size if in_range(s.address, FLASH) or s.output == ".data" else 0
        ram_part = s.size if in_range(s.address, RAM) and s.output != RESERVATION else 0
        if not flash_part and not ram_part:
            continue
        u = units.setdefault(s.unit, [0, 0])
        u[0] += flash_part
        u[1] += ram_part
    out += ["", "Per unit (from the link map):", f"  {'unit':<34} {'flash':>6} {'RAM':>6}"]
    for unit, (f, r) in sorted(units.items(), key=lambda kv: (-kv[1][0] - kv[1][1], kv[0])):
        out.append(f"  {unit:<34} {f:>6} {r:>6}")
    out.append(f"  {'total':<34} {sum(u[0] for u in units.values()):>6} {sum(u[1] for u in units.values()):>6}")
    out += ["", "Per symbol (largest first):", f"  {'size':>6}  {'address':<10}  {'region':<11}  symbol"]
    for name, address, size, region in symbol_table(elf):
        out.append(f"  {size:>6}  0x{address:08x}  {region:<11}  {name}")
    return "\n".join(out) + "\n"


# --- stack analysis --------------------------------------------------------------------------------

CONDITIONS = {"eq", "ne", "cs", "hs", "cc", "lo", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le", "al"}
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*?)\s*$")


@dataclasses.dataclass
class Function:
    name: str
    address: int
    size: int
    unit: str = ""
    frame: int | None = None
    frame_source: str = ""
    dynamic: bool = False
    calls: set[int] = dataclasses.field(default_factory=set)
    tail_calls: set[int] = dataclasses.field(default_factory=set)
    indirect_calls: int = 0
    indirect_tail_calls: int = 0
    indirect_jumps: list[str] = dataclasses.field(default_factory=list)
    uses_fpu: bool = False
    prologue: int = 0


def branch_kind(mnemonic: str) -> str | None:
    m = mnemonic.split(".")[0]
    if m in ("bl", "blx"):
        return "call"
    if m in ("bx",):
        return "bx"
    if m in ("b", "cbz", "cbnz") or (m.startswith("b") and m[1:] in CONDITIONS):
        return "branch"
    return None


def register_count(operands: str) -> int:
    """Registers in a list such as {r4, r5, lr} or {d8-d9}; d registers count two words."""
    inner = operands[operands.find("{") + 1:operands.find("}")]
    words = 0
    for part in inner.split(","):
        part = part.strip()
        if not part:
            continue
        scale = 2 if part.startswith("d") else 1
        if "-" in part:
            lo, hi = (int(re.sub(r"\D", "", x)) for x in part.split("-"))
            words += (hi - lo + 1) * scale
        else:
            words += scale
    return words


def parse_su(path: str) -> dict[str, tuple[int, bool]]:
    frames: dict[str, tuple[int, bool]] = {}
    if not os.path.exists(path):
        return frames
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 3:
                continue
            name = base_name(parts[0].split(":", 3)[-1])
            size, qualifier = int(parts[1]), parts[2]
            # "dynamic,bounded": the number is an upper bound, so only a plain "dynamic" is unbounded.
            kinds = qualifier.split(",")
            unbounded = "dynamic" in kinds and "bounded" not in kinds
            old = frames.get(name, (0, False))
            frames[name] = (max(old[0], size), old[1] or unbounded)
    return frames


def su_path(build_dir: str, object_path: str) -> str:
    path = object_path if os.path.isabs(object_path) else os.path.join(build_dir, object_path)
    root, _ = os.path.splitext(path)
    return root + ".su"


class StackAnalysis:
    def __init__(self, elf: Elf, elf_path: str, map_path: str, build_dir: str, disassembly: str | None = None):
        self.elf = elf
        self.elf_path = elf_path
        self.functions: dict[int, Function] = {}
        # One function per address; a global name wins over a weak alias (Default_Handler's IRQ names).
        for s in sorted(elf.symbols, key=lambda s: (s.binding == 2, s.binding == 0)):
            if s.type == 2 and s.section not in (0, 0xFFF1) and (s.value & ~1) not in self.functions:
                self.functions[s.value & ~1] = Function(s.display, s.value & ~1, s.size)
        self.starts = sorted(self.functions)
        # A function without a size (the runtime's _init and _fini) extends to the next one.
        for here, after in zip(self.starts, self.starts[1:] + [None]):
            f = self.functions[here]
            if f.size == 0:
                f.size = (after - here) if after is not None else 2
        self._assign_units(map_path)
        self._read_disassembly(disassembly if disassembly is not None else self._objdump())
        self._read_frames(build_dir)
        self.address_taken = self._address_taken()
        self.vectors = self._vectors()
        self.cost: dict[int, int] = {}
        self.next: dict[int, tuple[int, bool] | None] = {}
        self.problems: list[str] = []
        self._on_path: set[int] = set()

    # -- inputs --
    def _objdump(self) -> str:
        try:
            return subprocess.run(["arm-none-eabi-objdump", "-d", "--no-show-raw-insn", self.elf_path],
                                  capture_output=True, text=True, check=True).stdout
        except (OSError, subprocess.CalledProcessError) as error:
            raise SystemExit(f"arm-none-eabi-objdump failed: {error}")

    def function_at(self, address: int) -> Function | None:
        i = bisect.bisect_right(self.starts, address) - 1
        if i < 0:
            return None
        f = self.functions[self.starts[i]]
        return f if address < f.address + f.size else None

    def _assign_units(self, map_path: str) -> None:
        self.objects: dict[int, str] = {}
        for s in parse_map(map_path):
            for f in self.functions.values():
                if s.address <= f.address < s.address + s.size:
                    f.unit = s.unit
                    self.objects[f.address] = s.object_path

    def _read_disassembly(self, text: str) -> None:
        table_jump = None  # (function, description) of `ldr pc, [rN, rM, lsl #2]` awaiting its table
        for line in text.splitlines():
            m = INSTRUCTION.match(line)
            if not m:
                continue
            address, mnemonic, operands = int(m.group(1), 16), m.group(2), m.group(3)
            f = self.function_at(address)
            if f is None:
                continue
            if mnemonic.startswith(".word"):
                # A switch table: entries that all land inside the function make the jump a local one.
                if table_jump is not None and table_jump[0] is f:
                    target = int(operands.split()[0], 16) & ~1
                    if f.address <= target < f.address + f.size:
                        if table_jump[1] in f.indirect_jumps:
                            f.indirect_jumps.remove(table_jump[1])
                    else:
                        f.indirect_jumps.append(f"switch table entry 0x{target:08x} at 0x{address:08x} "
                                                "leaves the function")
                continue
            if not mnemonic.startswith("nop"):  # alignment padding before a table
                table_jump = None
            if mnemonic.startswith("v"):
                f.uses_fpu = True
            kind = branch_kind(mnemonic)
            # The target is the first operand, or the second one of cbz/cbnz.
            target = re.match(r"^(?:\w+,\s*)?([0-9a-f]+)(?:\s|$)", operands)
            if kind in ("call", "branch") and target:
                to = int(target.group(1), 16)
                callee = self.function_at(to)
                if callee is None:
                    f.indirect_jumps.append(f"{mnemonic} {operands} at 0x{address:08x}: target outside any function")
                elif callee is not f:
                    (f.calls if kind == "call" else f.tail_calls).add(callee.address)
            elif kind in ("call", "bx"):
                # Through a register: a call (blx) or a tail call (bx) to any address-taken function.
                register = operands.split()[0] if operands else ""
                if register == "lr":
                    continue
                if kind == "call":
                    f.indirect_calls += 1
                else:
                    f.indirect_tail_calls += 1
            elif mnemonic.startswith(("push", "stmdb", "vpush")) and ("sp!" in operands or
                                                                      mnemonic.startswith(("push", "vpush"))):
                f.prologue += 4 * register_count(operands)
            elif mnemonic.split(".")[0] in ("sub", "subw") and re.match(r"^sp,\s*(sp,\s*)?#\d+", operands):
                f.prologue += int(re.search(r"#(\d+)", operands).group(1))
            elif (mnemonic.split(".")[0] in ("ldr", "mov", "ldm", "ldmia")
                  and re.match(r"^pc\b", operands)):
                description = f"{mnemonic} {operands} at 0x{address:08x}"
                f.indirect_jumps.append(description)
                if re.match(r"^pc,\s*\[\w+,\s*\w+,\s*lsl #2\]", operands):
                    table_jump = (f, description)
        self.literals = [int(v, 16) for v in re.findall(r"^\s*[0-9a-f]+:\s+\.word\s+0x([0-9a-f]+)", text, re.M)]

    def _read_frames(self, build_dir: str) -> None:
        cache: dict[str, dict[str, tuple[int, bool]]] = {}
        for f in self.functions.values():
            obj = self.objects.get(f.address)
            frames = {}
            if obj:
                path = su_path(build_dir, obj)
                frames = cache.setdefault(path, parse_su(path))
            entry = frames.get(base_name(f.name))
            if entry is not None:
                f.frame, f.dynamic = entry
                f.frame_source = "su"
            else:
                f.frame = f.prologue
                f.frame_source = "prologue"

    def _address_taken(self) -> set[int]:
        """Functions whose address the image stores as data: the possible targets of indirect calls."""
        values = list(self.literals)
        for s in self.elf.sections:
            if s.allocated and not s.nobits and s.name not in (".isr_vector", ".text") and s.size % 4 == 0:
                values += self.elf.words(s)
        taken = set()
        for v in values:
            if v & 1 and (v & ~1) in self.functions:
                taken.add(v & ~1)
        return taken

    def _vectors(self) -> list[tuple[int, int]]:
        table = self.elf.section(".isr_vector")
        if table is None:
            raise SystemExit("the image has no .isr_vector section")
        out = []
        for index, word in enumerate(self.elf.words(table)):
            if index and word:
                out.append((index, word & ~1))
        return out

    # -- graph --
    def worst(self, address: int) -> int | None:
        """Deepest stack from entering the function at `address`, or None when unbounded."""
        if address in self.cost:
            return self.cost[address]
        f = self.functions.get(address)
        if f is None:
            self.problems.append(f"0x{address:08x} is not the start of a function")
            return None
        if address in self._on_path:
            self.problems.append(f"recursion through {f.name}")
            return None
        self._on_path.add(address)
        bounded = True
        if f.dynamic:
            self.problems.append(f"{f.name} has a dynamic frame")
            bounded = False
        for jump in f.indirect_jumps:
            self.problems.append(f"{f.name}: indirect jump that cannot be resolved ({jump})")
            bounded = False
        best, best_next = f.frame or 0, None
        callees = [(c, True) for c in sorted(f.calls)]
        if f.indirect_calls:
            callees += [(c, True) for c in sorted(self.address_taken)]
        callees += [(c, False) for c in sorted(f.tail_calls)]
        if f.indirect_tail_calls:
            callees += [(c, False) for c in sorted(self.address_taken)]
        for callee, keeps_frame in callees:
            depth = self.worst(callee)
            if depth is None:
                bounded = False
                continue
            total = depth + (f.frame or 0 if keeps_frame else 0)
            if total > best:
                best, best_next = total, (callee, keeps_frame)
        self._on_path.discard(address)
        if not bounded:
            return None
        self.cost[address] = best
        self.next[address] = best_next
        return best

    def chain(self, address: int) -> list[tuple[Function, str]]:
        out = []
        how = "entry"
        while address is not None:
            f = self.functions[address]
            out.append((f, how))
            step = self.next.get(address)
            if step is None:
                break
            address, keeps = step
            how = "call" if keeps else "tail call"
        return out

    def reachable(self, roots: Iterable[int]) -> set[int]:
        seen: set[int] = set()
        todo = list(roots)
        while todo:
            a = todo.pop()
            if a in seen or a not in self.functions:
                continue
            seen.add(a)
            f = self.functions[a]
            todo += list(f.calls) + list(f.tail_calls)
            if f.indirect_calls or f.indirect_tail_calls:
                todo += list(self.address_taken)
        return seen


@dataclasses.dataclass
class StackFigures:
    thread: int | None
    frame: int
    handler: int | None
    handler_name: str
    worst: int | None
    fpu_users: list[str]


EXCEPTION_NAMES = {1: "Reset", 2: "NMI", 3: "HardFault", 4: "MemManage", 5: "BusFault", 6: "UsageFault",
                   11: "SVCall", 12: "DebugMonitor", 14: "PendSV", 15: "SysTick"}


def stack_figures(analysis: StackAnalysis) -> StackFigures:
    reset = next((a for i, a in analysis.vectors if i == 1), None)
    if reset is None:
        raise SystemExit("the vector table has no reset entry")
    thread = analysis.worst(reset)
    thread_code = analysis.reachable([reset])
    fpu_users = sorted(analysis.functions[a].name for a in thread_code if analysis.functions[a].uses_fpu)
    frame = EXTENDED_FRAME if fpu_users else BASIC_FRAME
    handler, handler_name, bounded = 0, "", True
    shared = {a for a in (a for _, a in analysis.vectors) if sum(1 for _, b in analysis.vectors if b == a) > 1}
    for index, address in analysis.vectors:
        if index == 1:
            continue
        depth = analysis.worst(address)
        if depth is None:
            bounded = False
        elif depth > handler or not handler_name or (depth == handler and index >= 16 and address not in shared):
            # Among equally deep handlers, name a device interrupt with a handler of its own (one the
            # firmware enables) before a core exception or the catch-all.
            handler, handler_name = depth, analysis.functions[address].name
    worst = None
    if thread is not None and bounded:
        worst = (thread + 7) // 8 * 8 + frame + handler
    return StackFigures(thread, frame, handler if bounded else None, handler_name, worst, fpu_users)


def stack_report(analysis: StackAnalysis, elf_path: str) -> str:
    fig = stack_figures(analysis)
    out = [f"Stack report of {os.path.basename(elf_path)}",
           "Frames from -fstack-usage (su); functions without one are measured from their prologue.", ""]
    if fig.fpu_users:
        out.append(f"Exception frame: {fig.frame} B (extended): thread-mode code uses the FPU "
                   f"({', '.join(fig.fpu_users)}), so CONTROL.FPCA is set when an interrupt comes.")
    else:
        out.append(f"Exception frame: {fig.frame} B (basic): no code that runs in thread mode executes a "
                   "floating-point instruction, so CONTROL.FPCA stays 0 and the core stacks 8 words.")
    reset = next(a for i, a in analysis.vectors if i == 1)

    def print_chain(address: int) -> None:
        out.append(f"    {'stack at entry':>14}  {'frame':>5}  function")
        depth, previous = 0, 0
        for f, how in analysis.chain(address):
            depth += previous if how == "call" else 0
            note = "" if how == "entry" else f"  ({how})"
            out.append(f"    {depth:>12} B  {f.frame or 0:>3} B  {f.name} [{f.frame_source}]{note}")
            previous = f.frame or 0

    out += ["", f"Thread mode, from Reset_Handler: "
                f"{'unbounded' if fig.thread is None else str(fig.thread) + ' B'}"]
    if fig.thread is not None:
        print_chain(reset)
    out += ["", "Handlers (vector table):"]
    seen = set()
    for index, address in analysis.vectors:
        if index == 1 or address in seen:
            continue
        seen.add(address)
        f = analysis.functions.get(address)
        name = f.name if f else f"0x{address:08x}"
        users = [EXCEPTION_NAMES.get(i, f"IRQ {i - 16}") for i, a in analysis.vectors if a == address]
        label = ", ".join(users) if len(users) <= 3 else f"{len(users)} vectors"
        depth = analysis.cost.get(address)
        out.append(f"  {name:<40} {'unbounded' if depth is None else str(depth) + ' B':>9}  ({label})")
        if depth:
            print_chain(address)
    out.append("")
    if fig.worst is None:
        out.append("Worst case: unbounded")
    else:
        out.append(f"Worst case: thread {fig.thread} B, aligned to 8 -> {(fig.thread + 7) // 8 * 8} B, "
                   f"+ exception frame {fig.frame} B + deepest handler {fig.handler} B ({fig.handler_name}) "
                   f"= {fig.worst} B")
    if analysis.address_taken:
        names = ", ".join(sorted(analysis.functions[a].name for a in analysis.address_taken))
        out.append(f"Address-taken functions (targets of indirect calls): {names}")
    targets = ", ".join(sorted(analysis.functions[a].name for a in analysis.address_taken)) or "none"
    for f in analysis.functions.values():
        if f.indirect_calls or f.indirect_tail_calls:
            out.append(f"Indirect call in {f.name}: may reach {targets}")
    for problem in dict.fromkeys(analysis.problems):
        out.append(f"PROBLEM: {problem}")
    out += ["", "Functions:", f"  {'frame':>5}  {'source':<8} {'unit':<22} function -> callees"]
    for f in sorted(analysis.functions.values(), key=lambda f: (-(f.frame or 0), f.name)):
        if f.address not in analysis.cost and f.address not in analysis.reachable([a for _, a in analysis.vectors]):
            continue
        callees = [analysis.functions[c].name for c in sorted(f.calls)]
        callees += [analysis.functions[c].name + " (tail)" for c in sorted(f.tail_calls)]
        if f.indirect_calls or f.indirect_tail_calls:
            callees.append("(indirect)")
        out.append(f"  {f.frame or 0:>5}  {f.frame_source:<8} {f.unit:<22} {f.name}"
                   + (f" -> {', '.join(callees)}" if callees else ""))
    return "\n".join(out) + "\n"


# --- budgets ---------------------------------------------------------------------------------------

BUDGET_KEYS = ("flash_bytes", "static_ram_bytes", "stack_worst_bytes")


def read_budgets(path: str) -> dict[str, int]:
    budgets = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            key, sep, value = (part.strip() for part in line.partition("="))
            if not sep or key not in BUDGET_KEYS or not value.isdigit():
                raise SystemExit(f"{path}:{number}: expected one of {', '.join(BUDGET_KEYS)} = <bytes>")
            budgets[key] = int(value)
    missing = [k for k in BUDGET_KEYS if k not in budgets]
    if missing:
        raise SystemExit(f"{path}: no budget for {', '.join(missing)}")
    return budgets


def compare(figures: dict[str, str], budgets: dict[str, int]) -> tuple[list[str], list[str]]:
    """Lines for the budgets held and for those exceeded (an unbounded figure exceeds any budget)."""
    held, over = [], []
    for key in BUDGET_KEYS:
        value = figures[key]
        if value == "unbounded" or int(value) > budgets[key]:
            over.append(f"{key}: {value} over the budget of {budgets[key]} B")
        else:
            held.append(f"{key}: {value} B (budget {budgets[key]} B)")
    return held, over


def load(args) -> tuple[Elf, StackAnalysis]:
    elf = Elf(args.elf)
    return elf, StackAnalysis(elf, args.elf, args.map, args.build_dir)


def summary(elf: Elf, analysis: StackAnalysis) -> dict[str, str]:
    size = size_figures(elf)
    stack = stack_figures(analysis)
    return {"flash_bytes": str(size.flash), "static_ram_bytes": str(size.ram),
            "stack_worst_bytes": "unbounded" if stack.worst is None else str(stack.worst),
            "stack_thread_bytes": "unbounded" if stack.thread is None else str(stack.thread),
            "exception_frame_bytes": str(stack.frame)}


def in_bytes(figure: str) -> str:
    """A figure with its unit: "1234 B", or "unbounded" as it stands."""
    return figure if figure == "unbounded" else f"{figure} B"


def summary_line(figures: dict[str, str]) -> str:
    """The one line the firmware link prints."""
    return (f"footprint: flash {in_bytes(figures['flash_bytes'])}, static RAM {in_bytes(figures['static_ram_bytes'])}, "
            f"stack worst case {in_bytes(figures['stack_worst_bytes'])} (thread {in_bytes(figures['stack_thread_bytes'])} "
            f"+ {in_bytes(figures['exception_frame_bytes'])} exception frame)")


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("command", choices=("size", "stack", "check", "report"))
    parser.add_argument("--elf", required=True)
    parser.add_argument("--map", required=True)
    parser.add_argument("--build-dir", default=".", help="where the objects and their .su files are")
    parser.add_argument("--budgets", help="budget file (check)")
    parser.add_argument("--out-dir", help="report: write corvane.size.txt, corvane.stack.txt, corvane.footprint")
    args = parser.parse_args(argv)

    if args.command == "size":
        sys.stdout.write(size_report(Elf(args.elf), args.elf, args.map))
        return 0
    elf, analysis = load(args)
    if args.command == "stack":
        sys.stdout.write(stack_report(analysis, args.elf))
        return 0
    figures = summary(elf, analysis)
    top = top_symbols(elf)
    brief = [summary_line(figures)]
    brief.append("footprint: largest: " + ", ".join(f"{name} {size}" for name, _, size, _ in top[:5]))
    if args.command == "report":
        out_dir = args.out_dir or os.path.dirname(os.path.abspath(args.elf))
        stem = os.path.splitext(os.path.basename(args.elf))[0]
        with open(os.path.join(out_dir, stem + ".size.txt"), "w", encoding="utf-8") as f:
            f.write(size_report(elf, args.elf, args.map))
        with open(os.path.join(out_dir, stem + ".stack.txt"), "w", encoding="utf-8") as f:
            f.write(stack_report(analysis, args.elf))
        with open(os.path.join(out_dir, stem + ".footprint"), "w", encoding="utf-8") as f:
            f.writelines(f"{k}={v}\n" for k, v in figures.items())
        print("\n".join(brief))
        return 0
    if not args.budgets:
        parser.error("check needs --budgets")
    held, over = compare(figures, read_budgets(args.budgets))
    print("\n".join(held))
    if over:
        for line in over:
            print(f"OVER BUDGET: {line} ({args.budgets})")
        print()
        print(size_report(elf, args.elf, args.map))
        print(stack_report(analysis, args.elf))
        return 1
    print("\n".join(brief))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
