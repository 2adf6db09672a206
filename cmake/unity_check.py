#!/usr/bin/env python3
"""unity_check.py <build dir>: checks the library batches of a configured tree.

A batch compiles its sources as one file, so a name one source defines for itself
(in an anonymous namespace, static, or at namespace scope in the .cpp) is seen by every
later source of the batch: a clash there is a compile error at best, and a different
overload silently picked at worst. This lists every such name a later source of the
same batch also spells, and fails when there is any. The cure is to compile one of the
two on its own (SKIP_UNITY_BUILD_INCLUSION in the module's CMakeLists.txt) or rename.
"""
import os
import re
import sys
ident = re.compile(r'[A-Za-z_]\w*')
def strip(src):
    src = re.sub(r'//[^\n]*', '', src)
    src = re.sub(r'/\*.*?\*/', '', src, flags=re.S)
    src = re.sub(r'R"(\w*)\((.*?)\)\1"', '""', src, flags=re.S)
    src = re.sub(r'"(\\.|[^"\\\n])*"', '""', src)
    src = re.sub(r"'(\\.|[^'\\\n])*'", "''", src)
    return src
KW = set('if for while switch return sizeof decltype static_cast reinterpret_cast const_cast dynamic_cast alignof noexcept operator template typename const constexpr static inline int float double char bool void auto unsigned long short signed struct class enum using namespace true false nullptr std extern thread_local final override'.split())
def strip_templ(h):
    h = h.strip()
    while h.startswith('template'):
        d = 0; i = len('template')
        while i < len(h):
            if h[i] == '<': d += 1
            elif h[i] == '>':
                d -= 1
                if d == 0: i += 1; break
            i += 1
        h = h[i:].strip()
    return h
def classify(head, in_anon, out, all_funcs=False):
    vars_only = all_funcs == 'vars'
    if vars_only: all_funcs = False
    real_out = out
    if vars_only: out = set()
    r = _classify(head, in_anon, out, all_funcs)
    if vars_only:
        real_out.update(x for x in out if x in _lastvar)
        _lastvar.clear()
    return r
_lastvar = set()
def _classify(head, in_anon, out, all_funcs=False):
    h = strip_templ(' '.join(head.split()))
    if not h: return 'other'
    if re.match(r'(inline\s+)?namespace\b', h):
        return 'anon' if re.match(r'(inline\s+)?namespace\s*$', h) else 'ns'
    if re.match(r'extern\s*""\s*$', h): return 'ns'
    m = re.match(r'using\s+namespace\s+([\w:]+)', h)
    if m: out.add('*using-namespace ' + m.group(1)); return 'other'
    m = re.match(r'using\s+([A-Za-z_]\w*)\s*=', h)
    if m: out.add(m.group(1)); return 'other'
    if h.startswith('using '): return 'other'
    m = re.match(r'(?:typedef\s+.*?\b([A-Za-z_]\w*)\s*$)', h)
    if m and h.startswith('typedef'): out.add(m.group(1)); return 'other'
    m = re.match(r'(?:(?:static|inline|constexpr|const|alignas\([^)]*\))\s+)*(?:struct|class|enum(?:\s+class|\s+struct)?|union)\s+(?:alignas\([^)]*\)\s*)?([A-Za-z_]\w*)\s*(?:final\b)?\s*(?::[^(]*)?$', h)
    if m: out.add(m.group(1)); return 'other'
    # function? find first '(' at <> depth 0 whose preceding token is an identifier
    fm = re.search(r'([A-Za-z_][\w:]*)\s*\(', h)
    vm = re.search(r'([A-Za-z_][\w:]*)\s*(?:\[[^\]]*\]\s*)*(?:=|$)', h)
    if fm and (not vm or fm.start() < vm.start() or '=' not in h[:fm.start()] and vm.start() > fm.start()):
        name = fm.group(1)
        if '::' in name or name in KW or name.startswith('operator'): return 'other'
        static = all_funcs or in_anon or re.match(r'(?:\[\[[^\]]*\]\]\s*)?(?:inline\s+|constexpr\s+)*static\b', h)
        if static: out.add(name)
        return 'other'
    if vm:
        name = vm.group(1)
        if '::' in name or name in KW: return 'other'
        out.add(name); _lastvar.add(name)
    return 'other'
def local_names(src, all_funcs=False):
    out = set()
    for m in re.finditer(r'^\s*#\s*define\s+([A-Za-z_]\w*)', src, flags=re.M):
        out.add('#' + m.group(1))
    src = re.sub(r'^\s*#[^\n]*(\\\n[^\n]*)*', '', src, flags=re.M)
    stack = ['file']; head = []
    anon_depth = 0
    i = 0; n = len(src)
    while i < n:
        c = src[i]
        top = stack[-1]
        at_ns = top in ('file', 'ns', 'anon')
        if c == '{':
            if at_ns:
                k = classify(''.join(head), 'anon' in stack, out, all_funcs)
                head = []
                stack.append(k)
            else:
                stack.append('other')
        elif c == '}':
            if len(stack) > 1: stack.pop()
            if stack[-1] in ('file', 'ns', 'anon'):
                # after a class body or brace-initialiser the statement may continue to ';'
                head = [] if top in ('ns', 'anon') else head
        elif c == ';' and at_ns:
            classify(''.join(head), 'anon' in stack, out, all_funcs)
            head = []
        elif at_ns:
            head.append(c)
        i += 1
    return out


def main():
    if len(sys.argv) != 2:
        print('usage: unity_check.py <build dir>', file=sys.stderr)
        return 2
    tree = sys.argv[1]
    ninja = open(os.path.join(tree, 'build.ninja')).read()
    batches = sorted(set(re.findall(r'(/\S+/dovr_\w+\.dir/Unity/unity_\d+_cxx\.cxx)(?=\s)', ninja)))
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = 0
    for batch in batches:
        files = re.findall(r'#include "([^"]+)"', open(batch).read())
        texts = {f: strip(open(f).read()) for f in files}
        spelled = {f: set(ident.findall(t)) for f, t in texts.items()}
        defined = {f: local_names(t) for f, t in texts.items()}
        for i, a in enumerate(files):
            for b in files[i + 1:]:
                met = sorted(x for x in defined[a]
                             if (x.startswith('*') and x not in defined[b])
                             or (not x.startswith('*') and x.lstrip('#') in spelled[b]))
                if met:
                    found += 1
                    print(f'{os.path.relpath(a, root)} defines {", ".join(m.lstrip("*") for m in met)}; '
                          f'{os.path.relpath(b, root)} in the same batch names it too')
    if found:
        print(f'unity_check: {found} pairs of batched sources share names; compile one of each pair '
              'on its own (SKIP_UNITY_BUILD_INCLUSION) or rename', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
