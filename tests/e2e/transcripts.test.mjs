// Runs the protocol transcripts in tests/e2e/transcripts against the Windows executable under
// Wine: each file is one run of the program, its input written at once and standard input then
// closed; standard output, standard error, the exit code and the new error-log entries are
// compared with the file. QUORLIN_MCP_SERVER_EXE names the executable and QUORLIN_WINE64 Wine's
// 64-bit loader (both set by CMake); the Wine prefix is the caller's WINEPREFIX.
//
//   QUORLIN_MCP_SERVER_EXE=... WINEPREFIX=... node --test tests/e2e/transcripts.test.mjs
//
// Transcript format, one directive per line ("#" lines and empty lines are comments):
//   args: A B ...      command-line arguments, separated by blanks (default: none)
//   exit: N            expected exit code (default 0)
//   > TEXT             send TEXT and "\n"
//   >> TEXT            send TEXT with escapes \r \n \t \\ \xHH, nothing added
//   >repeat N TEXT     send TEXT (with escapes) N times
//   < TEXT             expect TEXT and "\n" on standard output
//   << TEXT            expect TEXT with escapes on standard output, nothing added
//   ! TEXT             expect the standard-error line "[quorlin-veltane] TEXT"
//   log: CONTEXT       expect an error-log entry with this context (in order)
// In expected output, {{id}} stands for an error id (32 lower-case hexadecimal digits). Output
// is compared byte for byte; standard error is in text mode, so its lines end in "\r\n".

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { homedir, userInfo } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const transcriptDir = join(dirname(fileURLToPath(import.meta.url)), 'transcripts');
const serverExe = process.env.QUORLIN_MCP_SERVER_EXE;
const wine64 = process.env.QUORLIN_WINE64 || '/usr/lib/wine/wine64';

function unescape(text) {
  const chars = [...text];
  const pieces = [];
  for (let i = 0; i < chars.length; ++i) {
    if (chars[i] !== '\\') {
      pieces.push(Buffer.from(chars[i]));
      continue;
    }
    const c = chars[++i];
    const hex = chars.slice(i + 1, i + 3).join('');
    if (c === 'r') pieces.push(Buffer.from('\r'));
    else if (c === 'n') pieces.push(Buffer.from('\n'));
    else if (c === 't') pieces.push(Buffer.from('\t'));
    else if (c === '\\') pieces.push(Buffer.from('\\'));
    else if (c === 'x' && /^[0-9a-fA-F]{2}$/.test(hex)) {
      pieces.push(Buffer.from([parseInt(hex, 16)]));
      i += 2;
    } else {
      throw new Error(`bad escape in: ${text}`);
    }
  }
  return Buffer.concat(pieces);
}

function parseTranscript(text) {
  const t = { args: [], exitCode: 0, input: [], stdout: [], stderr: [], logs: [] };
  for (const line of text.split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    let m;
    if ((m = /^args: (.*)$/.exec(line))) t.args = m[1].split(' ').filter((a) => a !== '');
    else if ((m = /^exit: (\d+)$/.exec(line))) t.exitCode = Number(m[1]);
    else if ((m = /^>repeat (\d+) (.*)$/.exec(line))) {
      const piece = unescape(m[2]);
      t.input.push(Buffer.alloc(piece.length * Number(m[1]), piece));
    } else if (line.startsWith('>> ')) t.input.push(unescape(line.slice(3)));
    else if (line.startsWith('> ')) t.input.push(Buffer.from(`${line.slice(2)}\n`));
    else if (line.startsWith('<< ')) t.stdout.push(unescape(line.slice(3)));
    else if (line.startsWith('< ')) t.stdout.push(Buffer.from(`${line.slice(2)}\n`));
    else if (line.startsWith('! ')) t.stderr.push(Buffer.from(`[quorlin-veltane] ${line.slice(2)}\r\n`));
    else if ((m = /^log: (.*)$/.exec(line))) t.logs.push(m[1]);
    else throw new Error(`unknown transcript line: ${line}`);
  }
  return {
    ...t,
    input: Buffer.concat(t.input),
    stdout: Buffer.concat(t.stdout),
    stderr: Buffer.concat(t.stderr),
  };
}

function runServer(args, input) {
  return new Promise((resolve, reject) => {
    const child = spawn(wine64, [serverExe, ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
    const stdout = [];
    const stderr = [];
    child.stdout.on('data', (chunk) => stdout.push(chunk));
    child.stderr.on('data', (chunk) => stderr.push(chunk));
    let exitCode = null;
    const finish = () => {
      child.stdout.destroy();
      child.stderr.destroy();
      resolve({ code: exitCode, stdout: Buffer.concat(stdout), stderr: Buffer.concat(stderr) });
    };
    child.on('error', reject);
    child.on('close', finish);
    // Without a running wineserver, the first Wine process starts Wine's own services, which
    // inherit the pipes and keep them open after the program has ended.
    child.on('exit', (code) => {
      exitCode = code;
      setTimeout(finish, 5000).unref();
    });
    // Modes that do not read standard input may end before all of it is written.
    child.stdin.on('error', () => {});
    child.stdin.end(input);
  });
}

// The error log of the programs run under Wine: LOCALAPPDATA inside the prefix.
function errorLogPath() {
  const prefix = process.env.WINEPREFIX || join(homedir(), '.wine');
  return join(prefix, 'drive_c', 'users', userInfo().username, 'AppData', 'Local', 'Quorlin',
              'logs', 'mcp_errors.log');
}

function readErrorLog() {
  const path = errorLogPath();
  return existsSync(path) ? readFileSync(path) : Buffer.alloc(0);
}

// Compared as Latin-1 text, which maps each byte to one character: byte-exact, and the random
// error ids can be replaced by their placeholder.
const ID_RUN = /(?<![0-9a-f])[0-9a-f]{32}(?![0-9a-f])/g;

function assertBytes(actual, expected, what) {
  const a = actual.toString('latin1');
  const e = expected.toString('latin1');
  if (a === e) return;
  // Show the difference as readable text; fall back to the bytes if the text looks the same.
  assert.equal(Buffer.from(a, 'latin1').toString('utf8'), Buffer.from(e, 'latin1').toString('utf8'),
               what);
  assert.deepEqual(actual, expected, what);
}

const files = readdirSync(transcriptDir).filter((f) => f.endsWith('.txt')).sort();

for (const file of files) {
  test(file, { timeout: 120_000 }, async () => {
    assert.ok(serverExe, 'QUORLIN_MCP_SERVER_EXE is not set');
    const t = parseTranscript(readFileSync(join(transcriptDir, file), 'utf8'));
    const logBefore = readErrorLog().length;

    const run = await runServer(t.args, t.input);

    const stdoutText = run.stdout.toString('latin1');
    const ids = [...new Set(stdoutText.match(ID_RUN) || [])];
    assertBytes(Buffer.from(stdoutText.replace(ID_RUN, '{{id}}'), 'latin1'), t.stdout, 'stdout');
    assertBytes(run.stderr, t.stderr, 'stderr');
    assert.equal(run.code, t.exitCode, 'exit code');

    // Other programs may share the log; only this run's entries are compared: those named by an
    // error id in the replies, and transport failures, which the client gets no id for.
    const entries = [...readErrorLog().subarray(logBefore).toString('utf8')
      .matchAll(/^\[\d+\.\d{3}\] ([0-9a-f]{32}) (.*)$/gm)].map((m) => ({ id: m[1], context: m[2] }));
    const ours = entries.filter((e) => ids.includes(e.id) || e.context === 'transport');
    assert.deepEqual(ours.map((e) => e.context), t.logs, 'error-log entries');
    for (const id of ids) {
      assert.ok(entries.some((e) => e.id === id), `error id ${id} has no log entry`);
    }
  });
}
