// New record ids: randomUUID where it exists, a v4 id from random bytes where it does not.
import { newId } from "../src/core/uuid";

const V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("newId", () => {
  it("uses crypto.randomUUID when present", () => {
    const spy = vi.spyOn(crypto, "randomUUID").mockReturnValue("11111111-2222-4333-8444-555555555555");
    expect(newId()).toBe("11111111-2222-4333-8444-555555555555");
    expect(spy).toHaveBeenCalledOnce();
  });

  it.each([
    ["missing", undefined],
    ["refusing", () => {
      throw new DOMException("insecure", "SecurityError");
    }],
  ])("builds a v4 id from random bytes when randomUUID is %s", (_name, replacement) => {
    const original = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(crypto), "randomUUID");
    Object.defineProperty(crypto, "randomUUID", { configurable: true, value: replacement });
    try {
      const ids = new Set(Array.from({ length: 200 }, () => newId()));
      expect(ids.size).toBe(200);
      for (const id of ids) expect(id).toMatch(V4);
      vi.spyOn(crypto, "getRandomValues").mockImplementation(((a: Uint8Array) => a.fill(0xff)) as never);
      expect(newId()).toBe("ffffffff-ffff-4fff-bfff-ffffffffffff");
    } finally {
      delete (crypto as { randomUUID?: unknown }).randomUUID;
      if (original && !Object.getOwnPropertyDescriptor(Object.getPrototypeOf(crypto), "randomUUID")) {
        Object.defineProperty(Object.getPrototypeOf(crypto), "randomUUID", original);
      }
    }
  });
});
