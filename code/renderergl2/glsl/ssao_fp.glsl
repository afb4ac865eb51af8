// ssao: the share of three depth samples around a pixel that do not
// occlude it (1 unoccluded).
uniform sampler2D u_ScreenDepthMap;
uniform vec4 u_ViewInfo;  // zfar / znear, zfar, 1/width, 1/height

varying vec2 var_ScreenTex;

// e^pi and 2^sqrt(2)
float random(vec2 p)
{
	const vec2 r = vec2(23.1406926327792690, 2.6651441426902251);
	return mod(123456789.0, 0.0000001 + 256.0 * dot(p, r));
}

mat2 randomRotation(vec2 p)
{
	float r = random(p);
	float sinr = sin(r);
	float cosr = cos(r);
	return mat2(cosr, sinr, -sinr, cosr);
}

// eye distance over zfar: znear/zfar at depth 0, 1 at depth 1
float getLinearDepth(sampler2D depthMap, vec2 tex, float zFarDivZNear)
{
	float sampleZ = texture2D(depthMap, tex).r;
	return 1.0 / mix(zFarDivZNear, 1.0, sampleZ);
}

float ambientOcclusion(sampler2D depthMap, vec2 tex, float zFarDivZNear, float zFar, vec2 scale)
{
	float result = 0.0;

	float sampleZ = getLinearDepth(depthMap, tex, zFarDivZNear);
	vec2 slope = vec2(dFdx(sampleZ), dFdy(sampleZ)) / vec2(dFdx(tex.x), dFdy(tex.y));

	// a surface seen almost edge-on occludes nothing
	if (length(slope) * zFar > 5000.0)
		return 1.0;

	vec2 offsetScale = vec2(scale * 1024.0 / (zFarDivZNear * sampleZ));
	mat2 rmat = randomRotation(tex);
	float zLimit = 20.0 / zFar;

	vec2 offset;
	float diff;

	offset = rmat * vec2(-0.7055767, 0.196515) * offsetScale;
	diff = getLinearDepth(depthMap, tex + offset, zFarDivZNear) - sampleZ;
	result += float(abs(diff) > zLimit || diff + 1.0 / zFar > dot(slope, offset));

	offset = rmat * vec2(0.3524343, -0.7791386) * offsetScale;
	diff = getLinearDepth(depthMap, tex + offset, zFarDivZNear) - sampleZ;
	result += float(abs(diff) > zLimit || diff + 1.0 / zFar > dot(slope, offset));

	offset = rmat * vec2(0.2391056, 0.9189604) * offsetScale;
	diff = getLinearDepth(depthMap, tex + offset, zFarDivZNear) - sampleZ;
	result += float(abs(diff) > zLimit || diff + 1.0 / zFar > dot(slope, offset));

	return result * (1.0 / 3.0);
}

void main()
{
	float result = ambientOcclusion(u_ScreenDepthMap, var_ScreenTex, u_ViewInfo.x, u_ViewInfo.y, u_ViewInfo.wz);
	gl_FragColor = vec4(vec3(result), 1.0);
}
