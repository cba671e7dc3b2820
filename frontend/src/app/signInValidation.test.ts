import { describe, expect, it } from 'vitest';
import { codeProblem, credentialsProblem } from './signInValidation';

describe('sign-in fields', () => {
  it('names the first field that cannot be sent', () => {
    const cases: Array<[string, string, string | null]> = [
      ['', '', '请输入邮箱'],
      ['   ', 'pw', '请输入邮箱'],
      ['ada', 'pw', '请输入有效的邮箱地址，例如 name@example.com'],
      ['ada@', 'pw', '请输入有效的邮箱地址，例如 name@example.com'],
      ['a da@example.com', 'pw', '请输入有效的邮箱地址，例如 name@example.com'],
      ['ada@example.com', '', '请输入密码'],
      // Spaces around the e-mail are trimmed before sending; a password is sent exactly as typed.
      ['  ada@example.com ', ' ', null],
    ];
    for (const [email, password, text] of cases) {
      expect(credentialsProblem(email, password)?.text ?? null, `${email}/${password}`).toBe(text);
    }
    expect(credentialsProblem('', 'pw')?.field).toBe('email');
    expect(credentialsProblem('ada@example.com', '')?.field).toBe('password');
  });

  it('asks for a whole code', () => {
    expect(codeProblem('')?.text).toBe('请输入验证码');
    expect(codeProblem('   ')?.text).toBe('请输入验证码');
    expect(codeProblem('123 45')?.text).toBe('请输入完整的 6 位验证码');
    expect(codeProblem('123 456')).toBeNull();
    expect(codeProblem('12345678')).toBeNull();
  });
});
