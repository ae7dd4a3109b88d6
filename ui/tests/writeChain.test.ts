// Chained settings writes: each starts only once the one before it has settled, failures included.
import { chainWrite } from "../src/core/writeChain";
import { deferred } from "./helpers";

describe("write chain", () => {
  it("starts each write after the previous one settles, even a failed one", async () => {
    const order: string[] = [];
    const first = deferred<string>();
    const second = deferred<string>();
    const a = chainWrite(() => {
      order.push("a starts");
      return first.promise;
    });
    const b = chainWrite(() => {
      order.push("b starts");
      return second.promise;
    });
    const c = chainWrite(async () => {
      order.push("c starts");
      return "c";
    });
    await Promise.resolve();
    expect(order).toEqual(["a starts"]);
    first.reject("a failed");
    await expect(a).rejects.toBe("a failed");
    await Promise.resolve();
    expect(order).toEqual(["a starts", "b starts"]);
    second.resolve("b");
    await expect(b).resolves.toBe("b");
    await expect(c).resolves.toBe("c");
    expect(order).toEqual(["a starts", "b starts", "c starts"]);
  });

  it("a write that throws at once rejects its own call and does not stop the chain", async () => {
    const bad = chainWrite(() => {
      throw new Error("no");
    });
    await expect(bad).rejects.toThrow("no");
    await expect(chainWrite(async () => 1)).resolves.toBe(1);
  });
});
