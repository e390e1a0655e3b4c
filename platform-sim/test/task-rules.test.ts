// The workflow rule cases shared with the client (contract/task-rules.cases.ts), run against the
// stand-in's use of the rules: its mapping of stored tasks and users, and the abilities it answers.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { abilityCases, ABILITY_NAMES, transitionCases } from "../../contract/task-rules.cases.ts";
import { transitionCheck, type RuleInput } from "../../contract/task-rules.ts";
import { deserialize, serialize } from "../../contract/wire.ts";
import { ruleInput } from "../src/procedures/tasks.ts";
import type { State, Task, User } from "../src/types.ts";
import { startSim } from "./support.ts";

type Server = Awaited<ReturnType<typeof startSim>>;
let s: Server;
before(async () => {
  s = await startSim();
});
after(() => s.close());

let next = 0;

/** Stores the case's caller, task and parent task the way the stand-in keeps them. */
function store(state: State, input: RuleInput): { task: Task; user: User } {
  const n = ++next;
  const callerId = input.callerId!;
  // Ids of the case are made unique per row; the caller's own id keeps its role in the row.
  const user: User = { ...state.users[0]!, id: `${callerId}_${n}`, canApprove: input.canApprove };
  state.users.push(user);
  const person = (id: string | null | undefined) => (id === callerId ? user.id : (id ?? null));
  const base = state.tasks[0]!;
  let parentTaskId: string | null = null;
  if (input.parentTaskType) {
    parentTaskId = `rule_parent_${n}`;
    state.tasks.push({ ...base, id: parentTaskId, parentTaskId: null, taskType: input.parentTaskType });
  }
  const task: Task = {
    ...base,
    id: `rule_task_${n}`,
    taskType: input.taskType,
    status: input.status ?? undefined,
    assignedTo: person(input.assignedTo),
    currentVersionSubmittedBy: person(input.currentVersionSubmittedBy),
    currentVersionId: "ver_rule",
    parentTaskId,
  };
  state.tasks.push(task);
  return { task, user };
}

// The platform always knows who is asking: rows about a caller not yet known are the client's only.
const known = <T extends [string, RuleInput, ...unknown[]]>(rows: T[]) => rows.filter((r) => r[1].callerId !== null);

describe("workflow rules as the stand-in applies them", () => {
  it("refuses or allows each transition of the shared table", () => {
    for (const [name, input, target, railClosed, expected] of known(transitionCases)) {
      const { task, user } = store(s.sim.state, input);
      const verdict = transitionCheck(ruleInput(s.sim.state, task, user), target, railClosed);
      assert.equal(verdict.allowed ? "yes" : verdict.reason, expected, name);
    }
  });

  it("answers the review abilities of the shared table with the task", async () => {
    for (const [name, input, , expected] of known(abilityCases)) {
      const { task, user } = store(s.sim.state, input);
      const login = await s.post("/__sim/login-as", { user: user.id });
      const { accessToken } = (await login.json()) as { accessToken: string };
      const { json, meta } = serialize({ id: task.id });
      const res = await s.post("/api/rpc/tasks/getWithRelations", JSON.stringify({ json, meta }), {
        authorization: `Bearer ${accessToken}`,
      });
      assert.equal(res.status, 200, name);
      const body = (await res.json()) as { json?: unknown; meta?: unknown };
      const detail = deserialize(body.json, body.meta) as { reviewAbilities: Record<string, boolean> };
      assert.equal(ABILITY_NAMES.filter((k) => detail.reviewAbilities[k]).join(" "), expected, name);
    }
  });
});
