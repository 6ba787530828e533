#!/usr/bin/env node
// Request rate of the MCP server over stdio, measured against the MCP reference server in the
// same run. Each server is started as a child process and sent raw JSON-RPC lines (line framing),
// one request in flight: the next request goes out only when the reply to the previous one has
// been read. After a warm-up, a fixed number of `ping` and `tools/list` requests are timed. The
// timed runs are repeated in rounds that alternate between the two servers, and the median round
// is reported, so that a burst of load on the machine does not decide the ratio.
//
//   node bench/mcp_rps.mjs --exe <Quorlin_MCP_Server_V2.1.10.exe> [--wine /usr/lib/wine/wine64]
//                          [--reference <server-everything dist/index.js>]
//                          [--requests 2000] [--warmup 200] [--rounds 5]
//
// The Windows executable runs under Wine with the environment of the caller: start a persistent
// wineserver for the prefix first (scripts/wine-env.sh, wine_start), or every start pays for a new
// one. The reference server comes from tests/interop/node_modules (scripts/setup.sh installs it).

import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

function parseArgs(argv) {
  const options = {
    exe: process.env.QUORLIN_MCP_SERVER_EXE ?? '',
    wine: '/usr/lib/wine/wine64',
    reference: path.join(here, '../tests/interop/node_modules/@modelcontextprotocol',
                         'server-everything/dist/index.js'),
    requests: 2000,
    warmup: 200,
    rounds: 5,
  };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    const value = argv[i + 1];
    if (!(key in options) || value === undefined) {
      throw new Error(`usage: mcp_rps.mjs --exe PATH [--wine PATH] [--reference PATH] ` +
                      `[--requests N] [--warmup N] [--rounds N] (bad argument "${argv[i]}")`);
    }
    options[key] = typeof options[key] === 'number' ? Number.parseInt(value, 10) : value;
  }
  if (!options.exe) throw new Error('--exe (or QUORLIN_MCP_SERVER_EXE) is required');
  return options;
}

// One server child process and its stdout split into lines. Replies are matched by id; anything
// else the server sends (the reference server emits notifications) is skipped.
//
// A checked request parses its reply and resolves with the result (or rejects on an error reply).
// A timed request only looks for its id in the raw bytes of each line: decoding and parsing an
// 11 KB reply costs the driver more than some servers spend answering it, and would be measured
// as server time. Ids start high so that they cannot be confused with the numbers a server
// gives its own requests; the replies of the warm-up are checked in full.
class Session {
  constructor(label, command, args, env) {
    this.label = label;
    this.nextId = 1_000_000;
    this.waiting = null;
    this.pending = [];
    this.stderr = '';
    this.child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.child.stdout.on('data', (chunk) => this.onData(chunk));
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (chunk) => { this.stderr += chunk; });
    this.exited = new Promise((resolve) => this.child.on('close', (code) => {
      this.settle(new Error(`${label} exited (code ${code}) while a request was pending; ` +
                            `stderr:\n${this.stderr}`));
      resolve(code);
    }));
  }

  onData(chunk) {
    let start = 0;
    for (;;) {
      const end = chunk.indexOf(10, start);
      if (end < 0) {
        if (start < chunk.length) this.pending.push(chunk.subarray(start));
        return;
      }
      let line = chunk.subarray(start, end);
      if (this.pending.length) {
        this.pending.push(line);
        line = Buffer.concat(this.pending);
        this.pending = [];
      }
      start = end + 1;
      this.onLine(line);
    }
  }

  onLine(line) {
    const waiting = this.waiting;
    if (!waiting) return;
    if (!waiting.checked) {
      // Compact JSON from both servers: the member is written as "id":<number>.
      if (line.indexOf(waiting.idText) >= 0) this.settle(null, null);
      return;
    }
    const text = line.toString('utf8').trim();
    if (text === '') return;
    const message = JSON.parse(text);
    if (message.method !== undefined || message.id !== waiting.id) return;
    if (message.error) {
      this.settle(new Error(`${this.label}: ${JSON.stringify(message.error)}`));
    } else {
      this.settle(null, message.result);
    }
  }

  settle(error, result) {
    const waiting = this.waiting;
    if (!waiting) return;
    this.waiting = null;
    clearTimeout(waiting.timer);
    if (error) waiting.reject(error);
    else waiting.resolve(result);
  }

  send(method, params, checked) {
    const id = this.nextId++;
    const message = { jsonrpc: '2.0', id, method };
    if (params !== undefined) message.params = params;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => this.settle(new Error(
          `${this.label}: no reply to ${method} (id ${id}) within 30 s`)), 30_000);
      this.waiting = { id, idText: `"id":${id}`, checked, resolve, reject, timer };
      this.child.stdin.write(JSON.stringify(message) + '\n');
    });
  }

  // Sends a request and resolves with its parsed result.
  request(method, params) {
    return this.send(method, params, true);
  }

  // Sends a request and resolves when its reply has arrived, without parsing it.
  roundTrip(method) {
    return this.send(method, undefined, false);
  }

  notify(method) {
    this.child.stdin.write(JSON.stringify({ jsonrpc: '2.0', method }) + '\n');
  }

  async initialize() {
    const result = await this.request('initialize', {
      protocolVersion: '2025-11-25',
      capabilities: {},
      clientInfo: { name: 'mcp_rps', version: '1.0.0' },
    });
    this.notify('notifications/initialized');
    return result;
  }

  async close() {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
    await this.exited;
    clearTimeout(timer);
  }
}

// Resident set size in bytes of a Linux process, from /proc.
function rssBytes(pid) {
  const match = /^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return match ? Number(match[1]) * 1024 : NaN;
}

// The Linux process that runs the Windows executable. Wine's loader may re-exec itself through
// the preloader or hand the program to a new process, so the spawned pid is not trusted blindly:
// the process is the one that has the executable mapped into its address space (Wine maps the
// image file), preferring the spawned pid and then its descendants.
function wineProcessOf(spawnedPid, exePath) {
  const exeName = path.basename(exePath);
  const mapsExe = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/maps`, 'utf8').includes(exeName);
    } catch {
      return false;
    }
  };
  if (mapsExe(spawnedPid)) return spawnedPid;
  const parentOf = (pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    } catch {
      return 0;
    }
  };
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const pid = Number(entry);
    for (let p = pid, depth = 0; p > 1 && depth < 8; p = parentOf(p), depth++) {
      if (p === spawnedPid) {
        if (mapsExe(pid)) return pid;
        break;
      }
    }
  }
  return spawnedPid;
}

// Times `count` requests; returns the requests per second and adds each latency (microseconds) to
// `latencies`.
async function timeRequests(session, method, count, latencies) {
  const start = process.hrtime.bigint();
  let last = start;
  for (let i = 0; i < count; i++) {
    await session.roundTrip(method);
    const now = process.hrtime.bigint();
    latencies.push(Number(now - last) / 1e3);
    last = now;
  }
  return count / (Number(process.hrtime.bigint() - start) / 1e9);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

function percentile(values, fraction) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * fraction))];
}

// The warm-up replies are checked in full: the timed ones are only matched by id.
function checkReply(server, method, result) {
  const ok = method === 'ping' ? Object.keys(result).length === 0
                               : Array.isArray(result.tools) && result.tools.length > 0;
  if (!ok) throw new Error(`${server.name}: unexpected ${method} result ${JSON.stringify(result)}`);
}

function mib(bytes) {
  return `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const servers = [
    {
      name: 'Quorlin_MCP_Server (Wine)',
      session: new Session('Quorlin_MCP_Server', options.wine, [options.exe], process.env),
      rssPid: (s) => wineProcessOf(s.child.pid, options.exe),
    },
    {
      name: 'server-everything (node)',
      session: new Session('server-everything', process.execPath, [options.reference, 'stdio'],
                           process.env),
      rssPid: (s) => s.child.pid,
    },
  ];

  try {
    for (const server of servers) {
      const info = await server.session.initialize();
      server.info = `${info.serverInfo?.name} ${info.serverInfo?.version}`;
      // Let start-up work that the server defers past initialize settle before reading its RSS.
      await new Promise((resolve) => setTimeout(resolve, 500));
      server.idleRss = rssBytes(server.rssPid(server.session));
      const tools = await server.session.request('tools/list');
      server.listBytes = Buffer.byteLength(JSON.stringify(tools));
    }

    // Rounds alternate between the servers so that both see the same machine conditions.
    const methods = ['ping', 'tools/list'];
    const results = new Map();
    for (const method of methods) {
      for (const server of servers) {
        for (let i = 0; i < options.warmup; i++) {
          checkReply(server, method, await server.session.request(method));
        }
        results.set(`${server.name}|${method}`, { rates: [], latencies: [] });
      }
      for (let round = 0; round < options.rounds; round++) {
        for (const server of servers) {
          const r = results.get(`${server.name}|${method}`);
          r.rates.push(await timeRequests(server.session, method, options.requests, r.latencies));
        }
      }
    }
    for (const r of results.values()) r.rps = median(r.rates);

    console.log(`${options.requests} requests per round after ${options.warmup} warm-up ` +
                `requests, one in flight, line framing; median of ${options.rounds} rounds\n`);
    const header = ['server', 'method', 'req/s', 'min', 'max', 'p50 us', 'p99 us'];
    const rows = [];
    for (const method of methods) {
      for (const server of servers) {
        const r = results.get(`${server.name}|${method}`);
        rows.push([server.name, method, r.rps.toFixed(0), Math.min(...r.rates).toFixed(0),
                   Math.max(...r.rates).toFixed(0), percentile(r.latencies, 0.5).toFixed(0),
                   percentile(r.latencies, 0.99).toFixed(0)]);
      }
    }
    const widths = header.map((h, i) => Math.max(h.length, ...rows.map((row) => row[i].length)));
    const format = (row) => row.map((cell, i) => (i < 2 ? cell.padEnd(widths[i])
                                                        : cell.padStart(widths[i]))).join('  ');
    console.log(format(header));
    for (const row of rows) console.log(format(row));

    console.log('');
    const targets = { ping: 2, 'tools/list': 3 };
    for (const [method, target] of Object.entries(targets)) {
      const ratio = results.get(`${servers[0].name}|${method}`).rps /
                    results.get(`${servers[1].name}|${method}`).rps;
      console.log(`ratio ${method.padEnd(10)} ${ratio.toFixed(2)}x  (target >= ${target}x: ` +
                  `${ratio >= target ? 'met' : 'MISSED'})`);
    }
    console.log('');
    for (const server of servers) {
      console.log(`idle RSS after initialize, ${server.name.padEnd(26)} ${mib(server.idleRss)}` +
                  `  (${server.info}, tools/list result ${server.listBytes} bytes)`);
    }
  } finally {
    await Promise.all(servers.map((server) => server.session.close()));
  }
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exit(1);
});
