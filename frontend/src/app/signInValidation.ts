// The sign-in form checks its own fields so that what is missing is said in the page's language,
// instead of the browser's own bubble (English in the desktop's web view).
export type SignInField = 'email' | 'password' | 'code';

export interface FieldProblem {
  field: SignInField;
  text: string;
}

const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+$/;

// The first field of the credentials step that cannot be sent, in the order they appear.
export function credentialsProblem(email: string, password: string): FieldProblem | null {
  const trimmed = email.trim();
  if (!trimmed) return { field: 'email', text: '请输入邮箱' };
  if (!EMAIL_SHAPE.test(trimmed)) return { field: 'email', text: '请输入有效的邮箱地址，例如 name@example.com' };
  if (!password) return { field: 'password', text: '请输入密码' };
  return null;
}

// The code of the second step: at least six digits once the spaces are taken out.
export function codeProblem(code: string): FieldProblem | null {
  const digits = code.replace(/\s+/g, '');
  if (!digits) return { field: 'code', text: '请输入验证码' };
  if (digits.length < 6) return { field: 'code', text: '请输入完整的 6 位验证码' };
  return null;
}
