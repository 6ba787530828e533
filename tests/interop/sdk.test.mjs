// Drives the Windows build of Quorlin_MCP_Server with the official MCP TypeScript SDK client over
// stdio, the way MCP clients start it. The server runs under Wine: QUORLIN_MCP_SERVER_EXE names
// the executable and QUORLIN_WINE64 Wine's 64-bit loader (both set by CMake); the Wine prefix is
// the caller's WINEPREFIX (scripts/test.sh makes one with wine_start).
//
//   QUORLIN_MCP_SERVER_EXE=... WINEPREFIX=... node --test tests/interop/sdk.test.mjs

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import {
  EmptyResultSchema,
  ErrorCode,
  LATEST_PROTOCOL_VERSION,
  McpError,
} from '@modelcontextprotocol/sdk/types.js';
import { AjvJsonSchemaValidator } from '@modelcontextprotocol/sdk/validation/ajv';

const TOOL_NAMES = [
  'mml_status',
  'mml_get_release',
  'mml_download_latest',
  'mml_preflight',
  'mml_scan_start',
  'mml_parse_start',
  'mml_job_status',
];

// The SDK's stdio transport gives the child only HOME, LOGNAME, PATH, SHELL, TERM and USER (on
// Linux). Without the WINE* variables Wine would fall back to ~/.wine, creating it on the spot,
// and show its debug channels on stderr. DISPLAY is left out on purpose: without a display a
// Windows message box returns at once instead of waiting for a click.
function wineEnvironment() {
  if (!process.env.WINEPREFIX) {
    throw new Error('WINEPREFIX is not set: run the tests through scripts/test.sh, or source ' +
                    'scripts/wine-env.sh and call wine_start first');
  }
  const env = {
    WINEARCH: 'win64',
    WINEDEBUG: '-all',
    WINEDLLOVERRIDES: 'mscoree,mshtml=',
  };
  const passed = ['HOME', 'PATH', 'USER', 'LOGNAME', 'TMPDIR', 'XDG_RUNTIME_DIR', 'LANG', 'LC_ALL'];
  for (const [name, value] of Object.entries(process.env)) {
    if (name.startsWith('WINE') || passed.includes(name)) env[name] = value;
  }
  return env;
}

// The stdio transport, recording every message it hands to the client (after the SDK's own
// JSON-RPC parsing, which keeps unknown members) and the protocol version the client settled on.
class RecordingTransport extends StdioClientTransport {
  received = [];
  negotiatedVersion = undefined;

  setProtocolVersion(version) {
    this.negotiatedVersion = version;
  }

  set onmessage(handler) {
    this.deliver = handler && ((message, extra) => {
      this.received.push(message);
      handler(message, extra);
    });
  }

  get onmessage() {
    return this.deliver;
  }
}

// The client's default JSON Schema validator (Ajv, as the SDK configures it), recording the
// schemas the client compiles and the validators it gets back.
class RecordingValidator extends AjvJsonSchemaValidator {
  compiled = [];

  getValidator(schema) {
    const validate = super.getValidator(schema);
    this.compiled.push({ schema, validate });
    return validate;
  }
}

describe('Quorlin_MCP_Server with the MCP TypeScript SDK client', () => {
  let transport;
  let client;
  let stderr = '';
  const transportErrors = [];
  const validator = new RecordingValidator();

  before(async () => {
    const exe = process.env.QUORLIN_MCP_SERVER_EXE;
    assert.ok(exe, 'QUORLIN_MCP_SERVER_EXE must name the server executable');
    transport = new RecordingTransport({
      command: process.env.QUORLIN_WINE64 || '/usr/lib/wine/wine64',
      args: [exe],
      env: wineEnvironment(),
      stderr: 'pipe',
    });
    transport.stderr.setEncoding('utf8');
    transport.stderr.on('data', (chunk) => { stderr += chunk; });
    client = new Client({ name: 'quorlin-interop-test', version: '1.0.0' },
                        { jsonSchemaValidator: validator });
    // Lines on stdout that are not JSON-RPC messages end up here, not in a rejected request.
    client.onerror = (error) => transportErrors.push(error);
    // The first start in a prefix can be slow under Wine.
    await client.connect(transport, { timeout: 120_000 });
  });

  after(async () => {
    await client?.close();
  });

  test('initialize negotiates the latest protocol version and describes the server', () => {
    assert.equal(transport.negotiatedVersion, LATEST_PROTOCOL_VERSION);
    assert.equal(transport.negotiatedVersion, '2025-11-25');

    const reply = transport.received.find((m) => m.result?.serverInfo !== undefined);
    assert.ok(reply, 'no initialize reply was received');
    assert.deepEqual(Object.keys(reply.result).sort(),
                     ['capabilities', 'instructions', 'protocolVersion', 'serverInfo']);
    assert.deepEqual(client.getServerVersion(), {
      name: 'quorlin-veltane',
      title: 'Veltane Quorlin MCP Server',
      version: '2.1.10',
    });
    assert.deepEqual(client.getServerCapabilities(),
                     { tools: { listChanged: false }, logging: {} });
    assert.match(client.getInstructions() ?? '', /^严格按 next_action 推进：/);
  });

  test('listTools gives the seven tools and the client compiles every output schema', async () => {
    validator.compiled.length = 0;
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), TOOL_NAMES);

    // listTools hands every tool's outputSchema to the client's validator and keeps the compiled
    // result; callTool checks structured results with it. A schema that failed to compile would
    // have rejected listTools.
    assert.equal(validator.compiled.length, TOOL_NAMES.length);
    for (const [i, tool] of tools.entries()) {
      const { schema, validate } = validator.compiled[i];
      assert.equal(schema, tool.outputSchema, `${tool.name}: its output schema was not compiled`);
      assert.equal(validate({ ok: true, code: 'x', progress_percent: 100, extra: [1] }).valid, true,
                   `${tool.name}: a valid result is rejected`);
      assert.equal(validate({ ok: 'true' }).valid, false, `${tool.name}: ok is not a boolean`);
      assert.equal(validate({ progress_percent: 100.5 }).valid, false,
                   `${tool.name}: progress_percent above 100 is accepted`);
      assert.equal(validate({ stage_progress_percent: -1 }).valid, false,
                   `${tool.name}: stage_progress_percent below 0 is accepted`);
    }
  });

  test('the input schemas compile with the same validator and require what they list', async () => {
    const { tools } = await client.listTools();
    const inputValidator = new AjvJsonSchemaValidator();
    // What each tool requires, in order: written down here, not read from the server's schema.
    const expectedRequired = {
      mml_status: [],
      mml_get_release: [],
      mml_download_latest: [],
      mml_preflight: ['input_paths'],
      mml_scan_start: ['preflight_id'],
      mml_parse_start: ['scan_job_id', 'output_path'],
      mml_job_status: ['job_id'],
    };
    assert.deepEqual(tools.map((tool) => tool.name), Object.keys(expectedRequired));
    for (const tool of tools) {
      const validate = inputValidator.getValidator(tool.inputSchema);
      const required = expectedRequired[tool.name];
      assert.deepEqual(tool.inputSchema.required ?? [], required, `${tool.name}: required list`);
      assert.equal(validate({}).valid, required.length === 0, `${tool.name}: required members`);
      for (const name of required) {
        const others = Object.fromEntries(required.filter((n) => n !== name).map((n) => [n, 'x']));
        assert.equal(validate(others).valid, false, `${tool.name}: ${name} is not required`);
      }
      assert.equal(validate({ not_a_parameter: 1 }).valid, false,
                   `${tool.name}: additional arguments are accepted`);
    }
  });

  test('callTool of an unknown tool is rejected with -32602', async () => {
    for (const name of ['mml_no_such_tool', 'MML_STATUS']) {
      await assert.rejects(client.callTool({ name, arguments: {} }), (error) => {
        assert.ok(error instanceof McpError, `${name}: ${error}`);
        assert.equal(error.code, ErrorCode.InvalidParams);
        assert.equal(error.code, -32602);
        assert.equal(error.data, undefined);
        return true;
      });
      const reply = transport.received.at(-1);
      assert.deepEqual(reply.error, { code: -32602, message: `Unknown tool: ${name}` });
    }
  });

  test('a tool result passes the client output schema check', async () => {
    // An id that names no job: the tool answers with a failure result, not a JSON-RPC error, and
    // callTool validates its structured content against the tool's compiled output schema.
    const result = await client.callTool({
      name: 'mml_job_status',
      arguments: { job_id: '0'.repeat(32) },
    });
    assert.equal(result.isError, true);
    assert.equal(result.structuredContent.ok, false);
    assert.equal(typeof result.structuredContent.code, 'string');
    assert.equal(result.content.length, 1);
    assert.equal(result.content[0].type, 'text');
    assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  });

  test('ping answers with exactly an empty result', async () => {
    assert.deepEqual(await client.ping(), {});
    const result = await client.request({ method: 'ping' }, EmptyResultSchema);
    assert.deepEqual(result, {});
    const reply = transport.received.at(-1);
    assert.deepEqual(reply, { jsonrpc: '2.0', id: reply.id, result: {} });
    assert.equal(typeof reply.id, 'number');
  });

  test('stdout carries only protocol messages and the server ends with its input', async () => {
    await client.close();
    client = undefined;
    assert.deepEqual(transportErrors.map(String), []);
    // Standard error is in text mode: lines end in CR LF on Windows.
    assert.match(stderr, /^\[quorlin-veltane\] starting v2\.1\.10 over stdio\r?\n/m);
    assert.match(stderr, /^\[quorlin-veltane\] stdin closed\r?\n/m);
  });
});
